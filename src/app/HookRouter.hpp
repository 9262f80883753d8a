#pragma once
// HookRouter is the one road of a Claude Code hook event through the application. Events come
// two ways: as `hook` notices over the socket (the hooks of a run in a tab) and as the events a
// TranscriptTail reads out of the transcript of a run in an outside terminal. Both are routed
// here, so both get the same reactions, in this order:
//   the debug log (TARVISH_DEBUG=1), the core script's `hook`, the transcript path the event
//   names, the project of a "SessionStart", the "Claude is done" notice and the waiting room's
//   turn on "Stop", the end of the bar's open question on "UserPromptSubmit", the activity
//   monitor's bookkeeping, and the session buttons the script keeps after the event.
//
// Owned by AppState (hooks()). Main thread.
#include <memory>
#include <string>

namespace tarvish {

class AppState;
class JSONValue;
class Session;
class TranscriptTail;

class HookRouter {
public:
    explicit HookRouter(AppState& app) : app_(app) {}
    HookRouter(const HookRouter&) = delete;
    HookRouter& operator=(const HookRouter&) = delete;

    // One event of an open session: its hook payload (any JSON; keys of a value that is not an
    // object read as missing).
    void route(Session& session, const JSONValue& payload);
    // The same by session id; nothing for a session that is not open.
    void route(const std::string& sessionId, const JSONValue& payload);

    // Follows an outside session's transcript from its current end with the state's engine:
    // its events come down this road (while the state lives; it stops every tail when it goes).
    static std::shared_ptr<TranscriptTail> follow(const std::shared_ptr<AppState>& app, const std::string& sessionId,
                                                  const std::string& file);

    // The room turn waits this long after Claude's Stop, so the turn's own writes land first.
    static constexpr double roomTurnDelay = 0.6;

private:
    void stopped(Session& session);

    AppState& app_;
};

}  // namespace tarvish
