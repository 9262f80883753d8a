#include "activity/ActivityMonitor.hpp"

#include "sessions/Modes.hpp"

namespace tarvish {

ActivityMonitor& ActivityMonitor::shared() {
    static ActivityMonitor instance;
    return instance;
}

// Listen-only never outlives the process: its kept messages and flag files from an earlier run
// are cleared once at each launch.
void ActivityMonitor::start(std::weak_ptr<AppState> app) {
    app_ = std::move(app);
    Modes::clearListen();
}

// No helper is ever marked stopped until the activity work lands: every gate lets the call pass.
std::string ActivityMonitor::gate(const std::string&, const std::string&) { return {}; }
void ActivityMonitor::helperEnded(const std::string&, const std::optional<std::string>&) {}
void ActivityMonitor::refreshSoon() {}

}  // namespace tarvish
