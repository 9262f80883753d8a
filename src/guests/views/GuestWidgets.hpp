#pragma once
// Small pieces shared by the guest windows: a round colour dot, Return in a masked field.
// Main thread.
#include <gtkmm/drawingarea.h>
#include <gtkmm/passwordentry.h>

#include <functional>

#include <string>

namespace tarvish {

class GuestDot : public Gtk::DrawingArea {
public:
    GuestDot(const std::string& hex, int size);
};

// Runs fn when Return is pressed in the field.
void onReturn(Gtk::PasswordEntry& field, std::function<void()> fn);

}  // namespace tarvish
