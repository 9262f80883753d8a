#pragma once
// Small pieces the select overlay's views share: a coloured dot, an icon in a fixed box, a
// label of a given look. Main thread.
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <string>

namespace tarvish::HoverWidgets {

// A filled circle `size` across in the colour of a hex text.
Gtk::DrawingArea* dot(const std::string& hex, int size);
// A flat button showing an icon centred in a box of this size, with a tooltip.
Gtk::Button* iconButton(const char* icon, int width, int height, const char* help, const char* cssClass);
Gtk::Label* label(const std::string& text, const char* cssClass);

}  // namespace tarvish::HoverWidgets
