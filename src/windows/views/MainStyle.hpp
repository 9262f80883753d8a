#pragma once
// MainStyle is the look of the main window, its tab strip and its switches: one style sheet
// built from the application's fixed colours and sizes (a size in the design is one logical
// pixel), installed once for the display, and the application's own icons. Main thread.
#include <string>

namespace tarvish::MainStyle {

// The style sheet text (also read by tests).
std::string css();

// Installs the style sheet and the icon folder for the default display; once.
void install();

}  // namespace tarvish::MainStyle
