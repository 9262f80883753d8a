#pragma once
// FloatingBar is the window of a session that runs in an outside terminal: the arrange tip with
// its "Done" (unless the session came in the "auto" arrangement), the session's card over its
// bar (stacked while the window is narrower than 700), on the charcoal background; 560 × 180 at
// first, never smaller than 420 × 80, titled "Tarvish — <project>". Closing it tells the
// controller, which detaches the session and then closes the window. install() lets
// SplitBarController make these. Main thread.
#include <memory>
#include <string>

#include "outside/SplitBarController.hpp"

namespace Gtk {
class Window;
}

namespace tarvish::FloatingBar {

void install();

// The shown bar window of a session, if any (the floating Activity panel is placed beside it).
Gtk::Window* windowOf(const std::string& sessionId);

// The window for the controller (install() hands this to SplitBarController::makeWindow).
std::unique_ptr<SplitBarController::Window> make(const std::shared_ptr<SplitBarController>& controller);

}  // namespace tarvish::FloatingBar
