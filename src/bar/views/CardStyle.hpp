#pragma once
// CardStyle is the look of the card over the bar and of the new-button sheet: one style sheet,
// installed once per display beside the bar's. Main thread.
#include <string>

namespace tarvish::CardStyle {

std::string css();
void install();

}  // namespace tarvish::CardStyle
