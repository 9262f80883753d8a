#include "activity/views/LiveActivityPanel.hpp"

#include "activity/ActivityMonitor.hpp"

namespace tarvish {

namespace {

ActivityActions actionsOf(ActivityMonitor& monitor, bool showsHeader) {
    ActivityActions a;
    a.stop = [&monitor](const ActivityProc& p) { monitor.stop({p}, true); };
    a.stopAll = [&monitor](const ActivityClaude& c) { monitor.stopAll(c); };
    a.block = [&monitor](const ActivityProc& p, bool add) { monitor.block(p, add); };
    a.stopHelper = [&monitor](const ActivityClaude& c, const ActivityHelper& h) { monitor.stopHelper(c, h); };
    if (showsHeader) a.close = [&monitor] { monitor.openInWindow.set(false); };
    return a;
}

}  // namespace

LiveActivityPanel::LiveActivityPanel(ActivityMonitor& monitor, bool showsHeader)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    view_ = Gtk::make_managed<ActivityPanelView>(monitor.snapshot.get(), showsHeader, true,
                                                 actionsOf(monitor, showsHeader), ActivityExplain::shared());
    view_->set_vexpand(true);
    view_->set_hexpand(true);
    append(*view_);
    connections_.push_back(
        monitor.snapshot.changed().connect([this](const ActivitySnapshot& s) { view_->setSnapshot(s); }));
}

LiveActivityPanel::~LiveActivityPanel() {
    for (auto& c : connections_) c.disconnect();
}

}  // namespace tarvish
