#include "activity/ActivityMonitor.hpp"

#include "sessions/Modes.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {

ActivityMonitor::ActivityMonitor() = default;
ActivityMonitor::~ActivityMonitor() = default;

ActivityMonitor& ActivityMonitor::shared() {
    // Kept for the whole process (never destroyed), so that nothing waits for its thread at exit.
    static auto* instance = new std::shared_ptr<ActivityMonitor>(create());
    return **instance;
}

std::shared_ptr<ActivityMonitor> ActivityMonitor::create() {
    return std::shared_ptr<ActivityMonitor>(new ActivityMonitor());
}

// Listen-only never outlives the process: its kept messages and flag files from an earlier run
// are cleared once at each launch.
void ActivityMonitor::start(std::weak_ptr<AppState> app) {
    app_ = std::move(app);
    Modes::clearListen();
}

void ActivityMonitor::refresh() {}
void ActivityMonitor::refreshSoon() {}

void ActivityMonitor::toggle(SessionUI& from) {
    auto session = from.session.lock();
    if (!session) return;
    if (session->detached) {
        if (floatingPanel_) {
            floatingPanel_.reset();
            floatingOpen.set(false);
            return;
        }
        if (app_.expired() || !makeFloatingPanel) return;
        std::weak_ptr<ActivityMonitor> weak = weak_from_this();
        floatingPanel_ = makeFloatingPanel(from, [weak] {
            auto self = weak.lock();
            if (!self) return;
            // The window is closing by itself: the panel goes once its close handler returned.
            std::shared_ptr<FloatingPanel> closing(std::move(self->floatingPanel_));
            self->floatingOpen.set(false);
            MainQueue::post([closing] {});
        });
        if (!floatingPanel_) return;
        floatingOpen.set(true);
    } else {
        openInWindow.set(!openInWindow.get());
    }
    if (openInWindow.get() || floatingPanel_) refresh();
}

// The processes are not signalled yet; the actions only exist for the panel's buttons.
void ActivityMonitor::stop(const std::vector<ActivityProc>&, bool) {}
void ActivityMonitor::stopAll(const ActivityClaude&) {}
void ActivityMonitor::block(const ActivityProc&, bool) {}
void ActivityMonitor::stopHelper(const ActivityClaude&, const ActivityHelper&) {}

// No helper is ever marked stopped yet: every gate lets the call pass.
std::string ActivityMonitor::gate(const std::string&, const std::string&) { return {}; }
void ActivityMonitor::helperEnded(const std::string&, const std::optional<std::string>&) {}

}  // namespace tarvish
