#pragma once
// ActivitySwitch is the tab strip's "Activity" switch: its symbol, the word "Activity" and a dot
// (red while a process is left running, amber while one works hard or a helper loops). A click
// shows or hides the main window's activity side panel (a shown panel is refreshed soon after),
// and it looks selected while the panel shows. Main thread.
#include <gtkmm/box.h>
#include <string>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "platform/Published.hpp"

namespace tarvish {

class ActivityMonitor;

class ActivitySwitch : public Gtk::Button {
public:
    static constexpr const char* showTip = "What each Claude is doing, spending and has started";
    static constexpr const char* hideTip = "Hide activity";

    explicit ActivitySwitch(ActivityMonitor& monitor);
    ~ActivitySwitch() override;

    // The dot after the word: shown only while the monitor's counts call for one.
    const Gtk::Widget& dot() const { return dot_; }

private:
    ActivityMonitor& monitor_;
    Gtk::Box content_{Gtk::Orientation::HORIZONTAL, 5};
    Gtk::Image image_;
    Gtk::Label text_{"Activity"};
    Gtk::DrawingArea dot_;
    std::string dotColour_;
    sigc::connection shown_, counts_;
};

}  // namespace tarvish
