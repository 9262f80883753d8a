#pragma once
// AskPassWindow is the small window that asks for the administrator password on sudo's behalf:
// the command that asks, sudo's prompt, a password field, Cancel and OK. It answers once:
// the typed password, or nothing when cancelled or closed. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/passwordentry.h>
#include <gtkmm/window.h>
#include <sigc++/sigc++.h>

#include <optional>
#include <string>

#include "actions/AskPass.hpp"

namespace tarvish {

class AskPassWindow : public Gtk::Window {
public:
    explicit AskPassWindow(const AskPass& ask);

    // Emitted once, with the password or nothing.
    sigc::signal<void(std::optional<std::string>)> answered;

    // For tests: the field and the two buttons.
    Gtk::PasswordEntry& field() { return field_; }
    Gtk::Button& okButton() { return ok_; }
    Gtk::Button& cancelButton() { return cancel_; }

private:
    void answer(std::optional<std::string> password);

    Gtk::Box box_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label explanation_;
    Gtk::Label command_;
    Gtk::Label prompt_;
    Gtk::PasswordEntry field_;
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Button cancel_{"Cancel"};
    Gtk::Button ok_{"OK"};
    bool answered_ = false;
};

}  // namespace tarvish
