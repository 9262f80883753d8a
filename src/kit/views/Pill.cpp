/*
 * Lays out the dot, icon, label and badge once in the constructor; set() then updates them and
 * shows or hides the optional ones. The shared state is the last Fields shown: set() compares new
 * fields with it, and the dot's draw function reads it whenever GTK paints. A style change swaps
 * one CSS class and, for tool pills, this widget's own provider.
 */
#include "kit/views/Pill.hpp"

#include "kit/BarSymbols.hpp"
#include "kit/views/KitSupport.hpp"
#include "platform/views/Colour.hpp"

namespace tarvish {

namespace {
constexpr int dotSize = 8;
}

Pill::Pill() {
    add_css_class("kit");
    add_css_class("pill");
    set_focus_on_click(false);
    dot_.set_content_width(dotSize);
    dot_.set_content_height(dotSize);
    dot_.set_valign(Gtk::Align::CENTER);
    dot_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        if (!fields_.dot) return;
        GdkRGBA c = rgba(*fields_.dot);
        cr->set_source_rgba(c.red, c.green, c.blue, 1);
        cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * G_PI);
        cr->fill();
    });
    badge_.add_css_class("pill-badge");
    badge_.set_valign(Gtk::Align::CENTER);
    label_.set_single_line_mode(true);
    box_.set_valign(Gtk::Align::CENTER);
    box_.append(dot_);
    box_.append(icon_);
    box_.append(label_);
    box_.append(badge_);
    set_child(box_);
    set_valign(Gtk::Align::CENTER);
    set_halign(Gtk::Align::START);
    set_hexpand(false);
    set_cursor("pointer");
}

Pill::Pill(const Fields& fields) : Pill() { set(fields); }

void Pill::set(const Fields& f) {
    // Without first_, a new pill given default fields would count as unchanged and never receive
    // its style class.
    if (!first_ && f == fields_) return;
    bool styleChanged = first_ || f.style != fields_.style;
    // Copied before fields_ is overwritten, because the old class has to be removed below.
    PillStyle oldStyle = fields_.style;
    fields_ = f;
    first_ = false;
    label_.set_text(f.label);  // plain text: outside text never becomes markup
    set_tooltip_text(f.help ? *f.help : f.label);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, f.label.c_str(), -1);
    dot_.set_visible(f.dot.has_value());
    dot_.queue_draw();
    icon_.set_visible(f.icon.has_value());
    if (f.icon) Kit::setSymbol(icon_, BarSymbols::symbol(*f.icon));
    badge_.set_visible(f.badge);
    if (styleChanged) {
        remove_css_class(oldStyle.cssClass());
        add_css_class(f.style.cssClass());
        // Removed first, or a pill that stops being a tool would keep the old tool's colour.
        if (toolColour_) {
            get_style_context()->remove_provider(toolColour_);
            toolColour_.reset();
        }
        if (f.style.kind == PillStyle::Kind::tool) {
            toolColour_ = Gtk::CssProvider::create();
            toolColour_->load_from_data("button { background-color: " + css(f.style.toolColor) + "; }");
            // One step above application priority, so this colour beats rules at that priority
            // however specific their selectors are.
            get_style_context()->add_provider(toolColour_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        }
    }
    Kit::setEnabled(*this, f.enabled);
}

}  // namespace tarvish
