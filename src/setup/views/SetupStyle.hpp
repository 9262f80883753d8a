#pragma once
// SetupStyle is the look of the setup windows and sheet: the first-run window, Tools & Presets
// and the new-project sheet with its form. One style sheet, installed once per display together
// with the bar kit's (the windows reuse its pills). Main thread.
#include <gtkmm/label.h>

#include <string>

namespace tarvish::SetupStyle {

// The style sheet text.
std::string css();
// Installs it (and the bar kit's) for the default display; once.
void install();

// A label of the sheet's kind: leading-aligned, in the style class, wrapping onto as many lines
// as it needs when asked.
Gtk::Label* label(const std::string& text, const char* cssClass, bool wrap = false);

}  // namespace tarvish::SetupStyle
