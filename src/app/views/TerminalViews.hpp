#pragma once
// The terminal view of a new tab with its layers: the highlights of the user's prompts
// (BubbleOverlay) and the select-and-ask layer on top, which asks the application for the
// session's chat and the session's context for the rest. Session::makeTerminal calls it in the
// application; display tests call it to get the same terminal (without an application: no chat).
// Main thread.
#include <memory>

#include "sessions/views/TarvishTerminalView.hpp"

namespace tarvish {

class AppState;

std::unique_ptr<TarvishTerminalView> makeTerminalView(std::weak_ptr<AppState> app = {});

}  // namespace tarvish
