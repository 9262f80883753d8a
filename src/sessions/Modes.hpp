#pragma once
// Modes acts on a running Claude Code through its terminal in two ways:
//
// Listen-only: while it is on for a session (a flag file "listen-<id>" in the run folder; the
// hook tool and the phone link see the same file), the prompts the user submits are kept here;
// switching it off types them into Claude Code one after another. The application state asks
// listening() when a prompt arrives and calls hold() for it; the phone link switches it and
// shows what is kept (shown()); the activity monitor clears every flag at start, so listen-only
// never survives a restart.
//
// Claude Code's mode: which mode its footer shows ("plan", "auto", "edits" or "normal"),
// switching to a wanted one with Shift-Tab until it shows, and send-now (Ctrl-X Ctrl-S).
//
// Process-wide state, main thread only. Times are MainQueue::now() seconds.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class Session;
struct SessionContext;

namespace Modes {

// A message kept while listen-only was on.
struct Held {
    std::string id;                 // "listen-" + a fresh lower-case UUID
    std::string text;               // trimmed
    double at = 0;                  // when it was kept
    std::optional<double> handed;   // when it was typed into Claude Code
    bool operator==(const Held&) const = default;
};

// The flag file of a session (its id keeps only letters, digits and "-").
std::string listenFlag(const std::string& session);
bool listening(const std::string& session);
// Switches listen-only; switching on while Claude works interrupts it (ESC), switching off
// types the kept messages.
void setListen(bool on, const std::string& session);
// Keeps a submitted prompt (nothing when it is blank).
void hold(const std::string& session, const std::string& text);
// The messages kept for a session and not typed yet, oldest first.
std::vector<Held> held(const std::string& session);
// Types the kept messages into the session, 0.6 s apart, each submitted 0.1 s after it.
void release(const std::string& session);
// Moves the kept messages to the handed-over list without typing (for the built-in checks).
void markReleasedForCheck(const std::string& session);
// The messages still to show as kept: the kept ones, then the handed-over ones that the
// transcript (the user's `logged` texts) does not have yet, for at most 120 s.
std::vector<Held> shown(const std::string& session, const std::vector<std::string>& logged);
// Forgets every kept message and removes every flag file.
void clearListen();

// The mode Claude Code's footer shows in these screen rows: "plan", "auto", "edits", "normal".
std::string claudeMode(const std::vector<std::string>& rows);
// Presses Shift-Tab until the session shows `mode`, reading the screen every 0.35 s after each
// press and pressing again only once the footer has changed (or 3 s passed with no change);
// at most `tries` presses. Nothing for an outside terminal.
void setClaudeMode(const std::string& mode, Session& session, int tries);
// Sends the message Claude Code holds in its queue now: Ctrl-X, then Ctrl-S 0.06 s later.
void sendNow(Session& session);

// The sessions whose tabs and bars are looked up (held weakly): the application's, which it
// sets when it makes its shared state, unless others are set with useSessions (tests; an empty
// pointer goes back to the application's).
void setApplicationSessions(std::weak_ptr<SessionContext> sessions);
void useSessions(std::weak_ptr<SessionContext> sessions);

}  // namespace Modes
}  // namespace tarvish
