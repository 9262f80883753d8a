/*
 * Builds managed GTK widgets and returns them without a parent; the caller places each in a
 * container, which then owns it. The look comes mostly from CSS classes, except for the dot, which
 * paints itself.
 */
#include "hover/views/HoverWidgets.hpp"

#include <cmath>

#include "platform/views/Colour.hpp"

namespace tarvish::HoverWidgets {

Gtk::DrawingArea* dot(const std::string& hex, int size) {
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_content_width(size);
    area->set_content_height(size);
    area->set_valign(Gtk::Align::CENTER);
    // Parsed once and captured by value, because the draw function runs long after this call has
    // returned.
    const GdkRGBA c = rgba(hex);
    area->set_draw_func([c](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
        // The shorter side sets the radius, so a box that is not square still shows a full circle.
        cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * M_PI);
        cr->fill();
    });
    return area;
}

// help and cssClass may be null and are then skipped.
Gtk::Button* iconButton(const char* icon, int width, int height, const char* help, const char* cssClass) {
    auto* b = Gtk::make_managed<Gtk::Button>();
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(icon);
    image->add_css_class("ask-icon");
    b->set_child(*image);
    b->set_size_request(width, height);
    b->set_has_frame(false);
    b->set_focus_on_click(false);
    if (help) b->set_tooltip_text(help);
    if (cssClass) b->add_css_class(cssClass);
    b->set_valign(Gtk::Align::CENTER);
    return b;
}

Gtk::Label* label(const std::string& text, const char* cssClass) {
    auto* l = Gtk::make_managed<Gtk::Label>(text);
    if (cssClass) l->add_css_class(cssClass);
    // Keeps the text at the left when the label is given more width than it needs.
    l->set_xalign(0);
    return l;
}

}  // namespace tarvish::HoverWidgets
