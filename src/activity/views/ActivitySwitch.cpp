#include "activity/views/ActivitySwitch.hpp"

#include "activity/ActivityMonitor.hpp"
#include "bar/views/KitSupport.hpp"

namespace tarvish {

ActivitySwitch::ActivitySwitch(ActivityMonitor& monitor) : monitor_(monitor) {
    add_css_class("plain");
    add_css_class("strip-switch");
    Kit::setSymbol(image_, "activity");
    set_child(image_);
    set_focus_on_click(false);
    set_valign(Gtk::Align::CENTER);
    set_cursor("pointer");
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Activity", -1);
    signal_clicked().connect([this] {
        const bool open = !monitor_.openInWindow.get();
        monitor_.openInWindow.set(open);
        if (open) monitor_.refreshSoon();
    });
    shown_ = monitor_.openInWindow.subscribe([this](bool open) {
        set_tooltip_text(open ? hideTip : showTip);
        if (open)
            add_css_class("on");
        else
            remove_css_class("on");
    });
}

ActivitySwitch::~ActivitySwitch() { shown_.disconnect(); }

}  // namespace tarvish
