#include "guests/views/GuestKeyField.hpp"

#include "guests/Guest.hpp"
#include "guests/GuestAPI.hpp"
#include "guests/views/GuestStyle.hpp"
#include "guests/views/GuestWidgets.hpp"

namespace tarvish {

namespace {
// The spinner stands at 70 % of its small size in the button.
constexpr int spinnerSize = 11;
}  // namespace

GuestKeyField::GuestKeyField(std::string provider, std::optional<std::string> stillError, std::function<void()> saved,
                             bool still)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 6), provider_(std::move(provider)), saved_(std::move(saved)),
      stillError_(std::move(stillError)) {
    GuestStyle::install();
    auto row = Guest::info(provider_);
    placeholder_ = row && !row->keyHint.empty() ? row->keyHint : "Paste your key";

    words_.add_css_class("key-field-words");
    words_.set_halign(Gtk::Align::START);
    words_.set_wrap(true);
    words_.set_xalign(0);
    words_.set_text(stillError_.value_or(""));
    words_.set_visible(stillError_.has_value());
    append(words_);

    box_.add_css_class("key-field");
    box_.set_hexpand(true);
    box_.set_valign(Gtk::Align::CENTER);
    if (still) {
        box_.append(*guestLabel(placeholder_, "key-field-placeholder"));
    } else {
        entry_.set_hexpand(true);
        entry_.set_property("placeholder-text", Glib::ustring(placeholder_));
        onReturn(entry_, [this] { save(); });
        box_.append(entry_);
    }
    line_.append(box_);

    saveLabel_.add_css_class("key-field-save-label");
    spinner_.set_size_request(spinnerSize, spinnerSize);
    spinner_.set_visible(false);
    saveContent_.set_halign(Gtk::Align::CENTER);
    saveContent_.append(saveLabel_);
    saveContent_.append(spinner_);
    save_.set_child(saveContent_);
    save_.add_css_class("key-field-save");
    save_.set_valign(Gtk::Align::CENTER);
    save_.signal_clicked().connect([this] { save(); });
    line_.append(save_);
    line_.set_valign(Gtk::Align::CENTER);
    append(line_);
}

GuestKeyField::~GuestKeyField() { *alive_ = false; }

void GuestKeyField::showBusy(bool busy) {
    busy_ = busy;
    save_.set_sensitive(!busy);
    saveLabel_.set_visible(!busy);
    spinner_.set_visible(busy);
    if (busy) spinner_.start();
    else spinner_.stop();
}

void GuestKeyField::save() {
    if (busy_) return;
    showBusy(true);
    // A new attempt clears the last sentence; the owner's own sentence shows again meanwhile.
    words_.set_text(stillError_.value_or(""));
    words_.set_visible(stillError_.has_value());
    std::weak_ptr<bool> alive = alive_;
    GuestAPI::saveKey(provider_, entry_.get_text(), [this, alive](std::optional<std::string> words) {
        auto live = alive.lock();
        if (!live || !*live) return;
        showBusy(false);
        entry_.set_text("");
        if (words) {
            words_.set_text(*words);
            words_.set_visible(true);
        } else if (saved_) {
            saved_();
        }
    });
}

}  // namespace tarvish
