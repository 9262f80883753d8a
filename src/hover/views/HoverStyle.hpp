#pragma once
// HoverStyle is the select overlay's style sheet: the bar of buttons, the ask panel and the
// answer card, all drawn dark. Installed once per process by the first view that needs it.
// Main thread.
#include <string>

namespace tarvish::HoverStyle {

std::string css();
void install();

}  // namespace tarvish::HoverStyle
