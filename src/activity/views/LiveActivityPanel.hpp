#pragma once
// LiveActivityPanel is the activity panel bound to the running monitor: it shows each snapshot
// the monitor publishes and its buttons stop, stop all, block or allow again and stop helpers
// through the monitor. With the header (the main window's side panel) its close button hides the
// side panel; without it (the floating panel, whose window has its own close button) there is
// none. Main thread.
#include <gtkmm/box.h>

#include <vector>

#include "activity/views/ActivityPanelView.hpp"

namespace tarvish {

class ActivityMonitor;

class LiveActivityPanel : public Gtk::Box {
public:
    static constexpr int sideWidth = 360;

    LiveActivityPanel(ActivityMonitor& monitor, bool showsHeader);
    ~LiveActivityPanel() override;

    ActivityPanelView& view() { return *view_; }

private:
    ActivityPanelView* view_ = nullptr;  // managed by this box
    std::vector<sigc::connection> connections_;
};

}  // namespace tarvish
