#pragma once
// GuestStyle is the look of the guest windows: the add-a-key panel, the Agents (keys) window
// and the add-to-chat list. One style sheet, installed once per display. Main thread.
#include <string>

namespace tarvish::GuestStyle {

std::string css();
void install();

}  // namespace tarvish::GuestStyle
