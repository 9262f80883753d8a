#include "activity/ActivityMonitor.hpp"

namespace tarvish {

ActivityMonitor& ActivityMonitor::shared() {
    static ActivityMonitor instance;
    return instance;
}

void ActivityMonitor::start(std::weak_ptr<AppState> app) { app_ = std::move(app); }

// No helper is ever marked stopped until the activity work lands: every gate lets the call pass.
std::string ActivityMonitor::gate(const std::string&, const std::string&) { return {}; }
void ActivityMonitor::helperEnded(const std::string&, const std::optional<std::string>&) {}
void ActivityMonitor::refreshSoon() {}

}  // namespace tarvish
