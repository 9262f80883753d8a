#include "windows/Analytics.hpp"

#include "app/AppState.hpp"

namespace tarvish {

Analytics& Analytics::shared() {
    static Analytics instance;
    return instance;
}

void Analytics::start(std::weak_ptr<AppState> app) { app_ = std::move(app); }

// Nothing is queued until the usage-event work lands, so there is nothing to send or report.
void Analytics::flush(bool) {}
void Analytics::reportVisible(SessionUI&) {}

// The choice is the configuration's shareUsage, saved at once; the core script's usage module is
// never configured on, so nothing is queued that switching off would have to drop.
void Analytics::setEnabled(bool on) {
    auto app = app_.lock();
    if (!app) return;
    if (app->config.isObject()) app->config = app->config.with("shareUsage", JSONValue(on));
    app->saveConfig();
}

}  // namespace tarvish
