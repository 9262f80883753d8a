#pragma once
// Notifier tells the user when Claude is done in a session that was armed for it: the bar's
// "notifyWhenDone" action and the question card's "Say it out loud" arm the session; the next
// "Stop" of that session posts the desktop notice "Claude is done" (once per arming), says a
// voice line when asked to, and pings the phone when a phone key is stored. A click on the
// notice activates the application's "open-session" action with the session id, which comes
// back here (open) and selects that tab.
//
// Arming lives in memory only. Process-wide (shared()); main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "windows/VoiceLines.hpp"

namespace tarvish {

struct WindowContext;

class Notifier {
public:
    static Notifier& shared();
    struct Arming {
        bool speak = false;
        std::optional<std::string> about;
    };
    // Remembers {speak, about} for the session, replacing an earlier arming.
    void arm(const std::string& sessionId, bool speak, const std::optional<std::string>& about);
    // Claude stopped in the session: an armed session gets its notice (once), on the next turn.
    void claudeStopped(WindowContext& windows, const std::string& sessionId);
    // A notice was clicked: brings back the session it named (when still open).
    void open(WindowContext& windows, const std::optional<std::string>& sessionId);
    std::map<std::string, Arming> armed;

    static constexpr const char* title = "Claude is done";
    // The application action a click runs, with the session id as its parameter.
    static constexpr const char* openAction = "open-session";
    // The part of the transcript read to tell whether the last turn failed.
    static constexpr std::uint64_t transcriptTail = 2'000'000;

    // Where each part goes; tests replace them. The notice to the desktop (false: none shown),
    // the voice line (VoiceLines::play), the phone ping (PhonePings::send).
    struct Notice {
        std::string id, title, body, sessionId;
    };
    std::function<bool(const Notice&)> post;
    std::function<double(VoiceCategory, const std::optional<std::string>& fallback)> say;
    std::function<void(const std::string& title, const std::string& body)> ping;
    // Brings the main window to the front (set by the window layer).
    std::function<void()> raiseWindow;

private:
    Notifier();
    void notify(WindowContext& windows, const std::string& sessionId, const Arming& arming);
};

}  // namespace tarvish
