/*
 * Reads and sets window positions through Xlib and GDK's X11 backend. onX11() comes first in each
 * call, since the X11 macros are valid for that backend's surfaces alone.
 */
#include "activity/views/X11Placement.hpp"

#include <gdk/x11/gdkx.h>

namespace tarvish::X11Placement {

namespace {

bool onX11(GdkSurface* surface) { return surface && GDK_IS_X11_SURFACE(surface); }

}  // namespace

std::optional<ScreenRect> frame(GdkSurface* surface, int width, int height) {
    if (!onX11(surface)) return std::nullopt;
    Display* display = GDK_SURFACE_XDISPLAY(surface);
    ::Window child = 0;
    int x = 0, y = 0;
    // Maps the surface's own corner (0, 0) to root window coordinates: a surface 100 right and 50
    // down gives x = 100, y = 50. Xlib requires child, which is not used here.
    if (!XTranslateCoordinates(display, GDK_SURFACE_XID(surface), DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return std::nullopt;
    return ScreenRect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                      static_cast<double>(height)};
}

std::optional<ScreenRect> workArea(GdkSurface* surface) {
    if (!onX11(surface)) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface);
    if (!monitor || !GDK_IS_X11_MONITOR(monitor)) return std::nullopt;
    GdkRectangle area{};
    gdk_x11_monitor_get_workarea(monitor, &area);
    return ScreenRect{static_cast<double>(area.x), static_cast<double>(area.y), static_cast<double>(area.width),
                      static_cast<double>(area.height)};
}

bool move(GdkSurface* surface, int x, int y) {
    if (!onX11(surface)) return false;
    Display* display = GDK_SURFACE_XDISPLAY(surface);
    XMoveWindow(display, GDK_SURFACE_XID(surface), x, y);
    // XMoveWindow just queues the request; XSync sends it and waits until the server has handled
    // it, and False keeps pending events. A window manager may still choose another position, so
    // true means asked, not moved.
    XSync(display, False);
    return true;
}

}  // namespace tarvish::X11Placement
