#pragma once
// PrerenderedIcons draws our symbolic icons from pictures made when the program was built (each
// icon at each small size, in GTK's own encoding of a symbolic icon) instead of reading their SVG
// files at run time. GTK reads SVG through librsvg and libxml2, which then stay loaded in the
// process for good; a window whose icons all have pictures never loads them. The icon looks as
// before: the picture is GTK's own rendering of the SVG at that size, drawn at the image's icon
// size and the display's scale, centred as GTK centres an icon and in the image's colour. A size
// without a picture is drawn from the SVG as before. Main thread.
#include <gtkmm/button.h>
#include <gtkmm/image.h>

#include <optional>
#include <string>

namespace tarvish::PrerenderedIcons {

// The picture for an icon at a size in device pixels, when one was made.
std::optional<std::string> picture(const std::string& iconName, int pixels);

// From now on the image's icon, set by name now or later, is drawn from its pictures when the
// icon has any; an icon without pictures, or an image with a size request of its own, keeps
// being shown by name.
void follow(Gtk::Image& image);

// The same for a button's icon (set with set_icon_name).
void follow(Gtk::Button& button);

}  // namespace tarvish::PrerenderedIcons
