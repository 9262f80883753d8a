#pragma once
// Small pieces shared by the guest windows: a round colour dot, a start-aligned label of a style
// class, Return in a masked field.
// Main thread.
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/passwordentry.h>

#include <functional>

#include <string>

namespace tarvish {

class GuestDot : public Gtk::DrawingArea {
public:
    GuestDot(const std::string& hex, int size);
};

// A label aligned to the start, of the style class.
Gtk::Label* guestLabel(const std::string& text, const char* cssClass);

// Runs fn when Return is pressed in the field.
void onReturn(Gtk::PasswordEntry& field, std::function<void()> fn);

}  // namespace tarvish
