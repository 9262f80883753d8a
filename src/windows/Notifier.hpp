#pragma once
// Notifier tells the user when Claude is done in a session that was armed for it. This is the
// part the central state and the socket need: arming is remembered; the notification work
// fills in the desktop notice, the voice line and the phone ping. Main thread.
#include <map>
#include <optional>
#include <string>

namespace tarvish {

class Notifier {
public:
    static Notifier& shared();
    struct Arming {
        bool speak = false;
        std::optional<std::string> about;
    };
    // Remembers {speak, about} for the session, replacing an earlier arming.
    void arm(const std::string& sessionId, bool speak, const std::optional<std::string>& about);
    // Claude stopped in the session: an armed session gets its notice (once).
    void claudeStopped(const std::string& sessionId);
    std::map<std::string, Arming> armed;
};

}  // namespace tarvish
