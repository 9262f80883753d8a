#pragma once
// CardStyle is the look of the card over the bar and of the new-button sheet: rules that the
// bar's style sheet (BarStyle) takes in. Main thread.
#include <string>

namespace tarvish::CardStyle {

std::string css();

}  // namespace tarvish::CardStyle
