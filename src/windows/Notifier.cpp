#include "windows/Notifier.hpp"

#include "platform/Trace.hpp"

namespace tarvish {

Notifier& Notifier::shared() {
    static Notifier notifier;
    return notifier;
}

void Notifier::arm(const std::string& sessionId, bool speak, const std::optional<std::string>& about) {
    armed[sessionId] = Arming{speak, about};
}

void Notifier::claudeStopped(const std::string& sessionId) {
    auto found = armed.find(sessionId);
    if (found == armed.end()) return;
    armed.erase(found);
    trace("notify: Claude is done session=" + sessionId.substr(0, 8) + " (no desktop notice yet)");
}

}  // namespace tarvish
