#pragma once
// BarStyle is the look of the bar's widget kit (pills, icon buttons, the tool dots, the secret
// field, question cards, the listening row, the artifact sheet): one style sheet built from
// Palette and PillLook, installed once per display with the kit's symbolic icons. Every window
// that reuses the kit relies on it. Main thread.
#include <string>

namespace tarvish::BarStyle {

// The style sheet text (also read by tests).
std::string css();
// Appends the kit's shared hover, pressed and disabled look of the buttons `selector` picks;
// `light` for light faces (tinted with black).
void pressRules(std::string& s, const std::string& selector, bool light);

// Installs the style sheet and the icon folder for the default display; once.
void install();

}  // namespace tarvish::BarStyle
