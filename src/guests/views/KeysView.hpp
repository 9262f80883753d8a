#pragma once
// KeysView is the Agents window's content: one row per API guest provider with its key status
// ("Saved · ends in …", "Saved · locked…" behind a locked keyring, or "Not added"), the model
// Ask uses for it, and Add, Change or Remove; without a keyring a note says that only the data
// folder's permissions protect the keys;
// a row's editor checks and saves a pasted key and shows "Works" or the words of a failure.
// Rows follow the keys-changed notice in place, so a row keeps its open editor and its last
// result. `still` draws it for a picture: no live controls. KeysWindow opens the one window.
// Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/passwordentry.h>

#include <optional>
#include <string>
#include <vector>

#include "guests/Guest.hpp"

namespace Gtk {
class Window;
}

namespace tarvish {

class KeyRow : public Gtk::Box {
public:
    KeyRow(GuestProvider provider, bool still, bool open);
    ~KeyRow() override;
    // Re-reads whether the provider has a key, its tail and its model.
    void refresh();
    void save();

    const GuestProvider& provider() const { return provider_; }
    Gtk::PasswordEntry* field() { return field_; }
    Gtk::Label& status() { return status_; }
    Gtk::Label& result() { return resultWords_; }
    Gtk::Button& addButton() { return add_; }
    Gtk::Button& changeButton() { return change_; }
    Gtk::Button& removeButton() { return remove_; }
    Gtk::Button& saveButton() { return saveButton_; }
    Gtk::MenuButton& modelButton() { return model_; }

private:
    void setOpen(bool open);

    GuestProvider provider_;
    bool still_;
    bool open_;
    bool checking_ = false;
    std::optional<std::pair<bool, std::string>> result_;
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Label status_;
    Gtk::MenuButton model_;
    Gtk::Button add_, change_, remove_;
    Gtk::Box editor_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::PasswordEntry* field_ = nullptr;
    Gtk::Button cancel_, saveButton_;
    Gtk::Box resultLine_{Gtk::Orientation::HORIZONTAL, 5};
    Gtk::Label resultMark_, resultWords_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class KeysView : public Gtk::Box {
public:
    explicit KeysView(bool still = false, std::optional<std::string> stillOpen = std::nullopt);
    ~KeysView() override;
    std::vector<KeyRow*>& rows() { return rows_; }
    // The note shown when the keys live in sealed files only; none with a keyring.
    Gtk::Label* filesNote() { return filesNote_; }

private:
    std::vector<KeyRow*> rows_;
    Gtk::Label* filesNote_ = nullptr;
    sigc::connection changed_;
};

namespace KeysWindow {
// Opens the Agents window, or brings the one window back.
void show();
Gtk::Window* window();  // tests
}  // namespace KeysWindow

}  // namespace tarvish
