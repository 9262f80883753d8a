#include "platform/views/Pointer.hpp"

#include <gtk/gtk.h>

namespace tarvish::Pointer {

bool buttonHeld(Gtk::Widget& widget) {
    GtkNative* native = gtk_widget_get_native(widget.gobj());
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    GdkSeat* seat = surface ? gdk_display_get_default_seat(gdk_surface_get_display(surface)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    double x = 0, y = 0;
    GdkModifierType mask{};
    gdk_surface_get_device_position(surface, pointer, &x, &y, &mask);
    return (mask & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0;
}

}  // namespace tarvish::Pointer
