#pragma once
// The few X11 calls that place the floating Activity panel: where a shown window's surface lies
// on the screen, the work area of its monitor, and moving a surface there (a GTK 4 window cannot
// place itself). Kept apart because Xlib's macros clash with gtkmm's headers. Each answers none
// or false off X11. Main thread.
#include <gdk/gdk.h>

#include <optional>

#include "activity/FloatingPlacement.hpp"

namespace tarvish::X11Placement {

// The surface's top-left corner on the screen, with the given size.
std::optional<ScreenRect> frame(GdkSurface* surface, int width, int height);
std::optional<ScreenRect> workArea(GdkSurface* surface);
bool move(GdkSurface* surface, int x, int y);

}  // namespace tarvish::X11Placement
