// The debug socket's view of the activity monitor: the snapshot, a refresh that answers when it
// ended, and the panel's actions by entry key or helper id.
#include "activity/ActivityMonitor.hpp"

namespace tarvish {

void ActivityMonitor::debugCommand(const JSONValue& request, std::function<void(std::string)> reply) {
    const std::string action = request.stringOr("action");
    if (action == "snapshot") return reply(snapshot.get().json());
    if (action == "panel") return reply(debugPanel ? debugPanel(request) : R"({"error":"no panel"})");
    if (action == "refresh") {
        if (!core_) return reply(R"({"error":"not started"})");
        const int before = refreshes_;
        refresh();
        // Answered at the end of the refresh just asked for (or of the one under way and the next).
        auto poll = std::make_shared<std::function<void()>>();
        std::weak_ptr<ActivityMonitor> weak = weak_from_this();
        *poll = [weak, before, reply, poll]() {
            auto self = weak.lock();
            if (!self) return reply(R"({"error":"gone"})");
            if (self->refreshes_ > before && !self->busy_) {
                reply(self->snapshot.get().json());
                *poll = nullptr;  // ends the cycle of references
                return;
            }
            MainQueue::afterDetached(0.05, [poll] {
                if (*poll) (*poll)();
            });
        };
        (*poll)();
        return;
    }
    const std::string key = request.stringOr("key");
    for (const auto& claude : snapshot.get().claudes) {
        if (action == "stop-helper") {
            for (const auto& helper : claude.helpers)
                if (helper.id == request.stringOr("helper")) {
                    stopHelper(claude, helper);
                    return reply(R"({"ok":true})");
                }
            continue;
        }
        for (const auto& proc : claude.procs) {
            if (proc.key != key) continue;
            if (action == "stop") stop({proc}, true);
            else if (action == "block") block(proc, true);
            else if (action == "allow") block(proc, false);
            else return reply(R"({"error":"unknown action"})");
            return reply(R"({"ok":true})");
        }
    }
    reply(R"({"error":"no such entry"})");
}

}  // namespace tarvish
