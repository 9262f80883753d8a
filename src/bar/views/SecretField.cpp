#include "bar/views/SecretField.hpp"

namespace tarvish {

SecretField::SecretField() {
    add_css_class("secret-field");
    set_show_peek_icon(false);
    set_hexpand(true);
    set_valign(Gtk::Align::CENTER);
    property_activates_default() = false;
    signal_changed().connect([this] {
        if (!updating_) typed.emit(get_text());
    });
}

void SecretField::set(const std::string& prompt, const std::string& value, const std::optional<std::string>& error,
                      const std::string& tooltip) {
    if (property_placeholder_text().get_value().raw() != prompt) property_placeholder_text() = prompt;
    if (get_text().raw() != value) {
        updating_ = true;
        set_text(value);
        updating_ = false;
    }
    if (error)
        add_css_class("error");
    else
        remove_css_class("error");
    if (get_tooltip_text().raw() != tooltip) set_tooltip_text(tooltip);
}

}  // namespace tarvish
