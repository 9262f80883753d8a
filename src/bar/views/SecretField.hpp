#pragma once
// SecretField is the bar's masked one-line field for an environment key's value: a capsule
// with a grey outline (red while there is an error), the prompt while empty, monospaced text.
// What is typed goes out through `typed` (the bar controller holds it); set() shows the
// controller's value without disturbing the cursor when it is already there. Return saves
// nothing. Main thread.
#include <gtkmm/passwordentry.h>

#include <optional>
#include <string>

namespace tarvish {

class SecretField : public Gtk::PasswordEntry {
public:
    SecretField();
    void set(const std::string& prompt, const std::string& value, const std::optional<std::string>& error,
             const std::string& tooltip);
    sigc::signal<void(const std::string&)> typed;

private:
    bool updating_ = false;
};

}  // namespace tarvish
