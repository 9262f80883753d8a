#pragma once
// Small helpers every kit widget shares: the pointing-hand cursor of an enabled button, a
// symbol's image from our icon set, and a widget drawn as a filled circle. Main thread.
#include <gtkmm/image.h>
#include <gtkmm/widget.h>

#include <string>

#include "kit/BarSymbols.hpp"
#include "platform/views/PrerenderedIcons.hpp"

namespace tarvish::Kit {

// Enables or disables a kit button; only an enabled one shows the pointing hand.
inline void setEnabled(Gtk::Widget& button, bool enabled) {
    if (button.get_sensitive() != enabled) button.set_sensitive(enabled);
    if (enabled)
        button.set_cursor("pointer");
    else
        button.set_cursor(Glib::RefPtr<Gdk::Cursor>());
}

// Shows a symbol of our icon set (a symbol name, not a bar icon name), from its picture made at
// build time where there is one.
inline void setSymbol(Gtk::Image& image, const std::string& symbolName) {
    image.set_from_icon_name(BarSymbols::iconName(symbolName));
    PrerenderedIcons::follow(image);
}

}  // namespace tarvish::Kit
