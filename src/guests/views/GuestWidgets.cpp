#include "guests/views/GuestWidgets.hpp"

#include <cmath>

#include "platform/views/Colour.hpp"

namespace tarvish {

Gtk::Label* guestLabel(const std::string& text, const char* cssClass) {
    auto* l = Gtk::make_managed<Gtk::Label>(text);
    l->add_css_class(cssClass);
    l->set_halign(Gtk::Align::START);
    l->set_xalign(0);
    return l;
}

GuestDot::GuestDot(const std::string& hex, int size) {
    set_content_width(size);
    set_content_height(size);
    set_valign(Gtk::Align::CENTER);
    GdkRGBA c = rgba(hex);
    set_draw_func([c](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
        cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * M_PI);
        cr->fill();
    });
}

}  // namespace tarvish
