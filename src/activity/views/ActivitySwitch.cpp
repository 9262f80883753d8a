#include "activity/views/ActivitySwitch.hpp"

#include <algorithm>

#include "activity/ActivityLook.hpp"
#include "activity/ActivityMonitor.hpp"
#include "kit/views/KitSupport.hpp"
#include "platform/views/Colour.hpp"

namespace tarvish {
namespace {

constexpr int dotSize = 6;

}  // namespace

ActivitySwitch::ActivitySwitch(ActivityMonitor& monitor) : monitor_(monitor) {
    add_css_class("plain");
    add_css_class("strip-switch");
    Kit::setSymbol(image_, "activity");
    content_.append(image_);
    content_.append(text_);
    dot_.set_content_width(dotSize);
    dot_.set_content_height(dotSize);
    dot_.set_valign(Gtk::Align::CENTER);
    dot_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        const GdkRGBA c = rgba(dotColour_);
        cr->set_source_rgba(c.red, c.green, c.blue, 1);
        cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * G_PI);
        cr->fill();
    });
    content_.append(dot_);
    set_child(content_);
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
    counts_ = monitor_.snapshot.subscribe([this](const ActivitySnapshot& snapshot) {
        // The same rule as the bar's activity pill.
        auto colour = ActivityLook::pillDot(snapshot.counts);
        dotColour_ = colour.value_or("");
        dot_.set_visible(colour.has_value());
        dot_.queue_draw();
    });
}

ActivitySwitch::~ActivitySwitch() {
    shown_.disconnect();
    counts_.disconnect();
}

}  // namespace tarvish
