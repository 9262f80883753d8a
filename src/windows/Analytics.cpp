#include "windows/Analytics.hpp"

namespace tarvish {

Analytics& Analytics::shared() {
    static Analytics instance;
    return instance;
}

void Analytics::start(std::weak_ptr<AppState> app) { app_ = std::move(app); }

// Nothing is queued until the usage-event work lands, so there is nothing to send or report.
void Analytics::flush(bool) {}
void Analytics::reportVisible(SessionUI&) {}
void Analytics::setEnabled(bool) {}

}  // namespace tarvish
