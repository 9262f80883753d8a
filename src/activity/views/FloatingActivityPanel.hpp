#pragma once
// FloatingActivityPanel is the small "Activity" window beside the bar of a Claude in an outside
// terminal: 380 × 460, dark, transient for the bar's window, holding the live panel without its
// header (the window has its own close button). It is placed by FloatingPlacement from the bar
// window's place on the screen and the screen's work area, applied through X11 (a GTK 4 window
// cannot place itself); elsewhere the window manager places it. install() lets the monitor make
// these. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "activity/ActivityMonitor.hpp"
#include "activity/FloatingPlacement.hpp"

namespace Gtk {
class Window;
}

namespace tarvish::FloatingActivityPanel {

// Sets the monitor's maker of floating panels.
void install(ActivityMonitor& monitor);

// The panel beside `anchor`; its buttons answer debug presses for `pressScope` (a session id);
// onClose runs when the user closes its window.
std::unique_ptr<ActivityMonitor::FloatingPanel> make(ActivityMonitor& monitor, Gtk::Window& anchor,
                                                     const std::string& pressScope, std::function<void()> onClose);

// A shown window's frame on the screen, and the work area of the screen it is on (X11 only).
std::optional<ScreenRect> frameOf(Gtk::Window& window);
std::optional<ScreenRect> workAreaOf(Gtk::Window& window);

}  // namespace tarvish::FloatingActivityPanel
