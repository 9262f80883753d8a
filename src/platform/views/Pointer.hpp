#pragma once
// Pointer reads the mouse pointer's state directly from the display, for code that must know it
// outside an event (a hover that should not take over while the user drags a selection). Main
// thread (GTK).
#include <gtkmm/widget.h>

namespace tarvish::Pointer {

// Whether a mouse button is down now on the widget's display (a drag selecting text). False
// while the widget has no surface or the display no pointer.
bool buttonHeld(Gtk::Widget& widget);

}  // namespace tarvish::Pointer
