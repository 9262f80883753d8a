#pragma once
// The main window's link to the application (WindowHost): the bar feeds, cards, sessions and
// the bubbles switch the window's views ask for, made over the application state.
#include <memory>

#include "windows/WindowHost.hpp"

namespace tarvish {

class AppState;

std::unique_ptr<WindowHost> appWindowHost(AppState& app);

}  // namespace tarvish
