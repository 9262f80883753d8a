#pragma once
// ActivitySwitch is the tab strip's "Activity" switch: a click shows or hides the main window's
// activity side panel (a shown panel is refreshed soon after), and it looks selected while the
// panel shows. Main thread.
#include <gtkmm/button.h>
#include <gtkmm/image.h>

#include "platform/Published.hpp"

namespace tarvish {

class ActivityMonitor;

class ActivitySwitch : public Gtk::Button {
public:
    static constexpr const char* showTip = "What each Claude is doing, spending and has started";
    static constexpr const char* hideTip = "Hide activity";

    explicit ActivitySwitch(ActivityMonitor& monitor);
    ~ActivitySwitch() override;

private:
    ActivityMonitor& monitor_;
    Gtk::Image image_;
    sigc::connection shown_;
};

}  // namespace tarvish
