#include "bar/views/IconButton.hpp"

#include "kit/views/KitSupport.hpp"

namespace tarvish {

IconButton::IconButton() {
    add_css_class("kit");
    add_css_class("icon-button");
    set_focus_on_click(false);
    set_child(image_);
    set_valign(Gtk::Align::CENTER);
    set_halign(Gtk::Align::CENTER);
    set_cursor("pointer");
}

IconButton::IconButton(const std::string& symbolName, const std::string& label) : IconButton() {
    set(symbolName, label);
}

void IconButton::set(const std::string& symbolName, const std::string& label) {
    if (symbolName != symbol_) {
        symbol_ = symbolName;
        Kit::setSymbol(image_, symbolName);
    }
    if (label != label_ || get_tooltip_text().empty()) {
        label_ = label;
        set_tooltip_text(label);
        gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
    }
}

}  // namespace tarvish
