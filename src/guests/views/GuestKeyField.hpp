#pragma once
// GuestKeyField is the inline key field for one provider: a masked entry with "Save". Saving
// checks the key off the main thread (GuestAPI::saveKey); when it reports, the entry is
// emptied and either `saved` runs or the words show under the field. `stillError` shows words
// in a still picture. Used by the add-to-chat list and the select-and-ask card. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/passwordentry.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

class GuestKeyField : public Gtk::Box {
public:
    GuestKeyField(std::string provider, std::optional<std::string> stillError, std::function<void()> saved);
    ~GuestKeyField() override;
    void save();

    Gtk::PasswordEntry& entry() { return entry_; }
    Gtk::Button& saveButton() { return save_; }
    Gtk::Label& words() { return words_; }
    bool busy() const { return busy_; }
    const std::string& provider() const { return provider_; }

private:
    std::string provider_;
    std::function<void()> saved_;
    bool busy_ = false;
    Gtk::Box line_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::PasswordEntry entry_;
    Gtk::Button save_;
    Gtk::Label words_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarvish
