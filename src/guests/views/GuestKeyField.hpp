#pragma once
// GuestKeyField is the inline key field for one provider: the sentence of the last failed save
// (or the owner's), then a masked entry in a rounded box and "Save". Saving checks the key off
// the main thread (GuestAPI::saveKey) with a spinner in place of "Save"; when it reports, the
// entry is emptied and either `saved` runs or the sentence shows above the field. A still field
// (pictures) shows only the placeholder in its box and the button. Used by the add-to-chat list,
// the ask panel and the answer card. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/passwordentry.h>
#include <gtkmm/spinner.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

class GuestKeyField : public Gtk::Box {
public:
    GuestKeyField(std::string provider, std::optional<std::string> stillError, std::function<void()> saved,
                  bool still = false);
    ~GuestKeyField() override;
    void save();

    // The entry; not shown in a still field.
    Gtk::PasswordEntry& entry() { return entry_; }
    Gtk::Button& saveButton() { return save_; }
    // The sentence above the field.
    Gtk::Label& words() { return words_; }
    // The placeholder: the provider's key hint, or "Paste your key".
    const std::string& placeholder() const { return placeholder_; }
    Gtk::Spinner& spinner() { return spinner_; }
    bool busy() const { return busy_; }
    const std::string& provider() const { return provider_; }

private:
    void showBusy(bool busy);

    std::string provider_;
    std::string placeholder_;
    std::function<void()> saved_;
    std::optional<std::string> stillError_;
    bool busy_ = false;
    Gtk::Box line_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Box box_;
    Gtk::PasswordEntry entry_;
    Gtk::Button save_;
    Gtk::Box saveContent_;
    Gtk::Label saveLabel_{"Save"};
    Gtk::Spinner spinner_;
    Gtk::Label words_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarvish
