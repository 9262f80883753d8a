#pragma once
// The terminal view of a new tab with its layers: the highlights of the user's prompts
// (BubbleOverlay) and the select-and-ask layer on top. Session::makeTerminal calls it in the
// application; display tests call it to get the same terminal. Main thread.
#include <memory>

#include "sessions/views/TarvishTerminalView.hpp"

namespace tarvish {

std::unique_ptr<TarvishTerminalView> makeTerminalView();

}  // namespace tarvish
