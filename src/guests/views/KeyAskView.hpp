#pragma once
// KeyAskView draws one add-a-key panel (KeyAsk): a title naming the providers, one row per
// provider (dot, name, "Get a key", a masked field, the words of a failed save), and "Not now"
// and "Save & send". KeyAskPanel is the floating window that holds it; it registers itself as
// GuestKeyAsk's panel. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/passwordentry.h>

#include <map>
#include <memory>

#include "guests/KeyAsk.hpp"

namespace tarvish {

class KeyAskView : public Gtk::Box {
public:
    explicit KeyAskView(std::shared_ptr<KeyAsk> model);
    ~KeyAskView() override;

    Gtk::PasswordEntry* field(const std::string& provider);
    Gtk::Button& saveButton() { return save_; }
    Gtk::Button& notNowButton() { return notNow_; }

private:
    void refresh();

    std::shared_ptr<KeyAsk> model_;
    std::map<std::string, Gtk::PasswordEntry*> fields_;
    std::map<std::string, Gtk::Label*> errors_;
    Gtk::Button notNow_, save_;
    std::vector<sigc::connection> watches_;
};

namespace KeyAskPanel {
// Registers the panel with GuestKeyAsk (the application does at start-up).
void install();
// The open panel's model and view (tests).
std::shared_ptr<KeyAsk> current();
KeyAskView* currentView();
constexpr double limitSeconds = 90;
}  // namespace KeyAskPanel

}  // namespace tarvish
