#include "guests/views/GuestKeyField.hpp"

#include "guests/Guest.hpp"
#include "guests/GuestAPI.hpp"
#include "guests/views/GuestStyle.hpp"
#include "guests/views/GuestWidgets.hpp"

namespace tarvish {

GuestKeyField::GuestKeyField(std::string provider, std::optional<std::string> stillError, std::function<void()> saved)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 4), provider_(std::move(provider)), saved_(std::move(saved)) {
    GuestStyle::install();
    auto row = Guest::info(provider_);
    entry_.add_css_class("keys-box");
    entry_.set_hexpand(true);
    entry_.set_property("placeholder-text", Glib::ustring(row && !row->keyHint.empty() ? row->keyHint : "Paste your key"));
    onReturn(entry_, [this] { save(); });
    save_.set_label("Save");
    save_.add_css_class("keys-save");
    save_.signal_clicked().connect([this] { save(); });
    line_.append(entry_);
    line_.append(save_);
    append(line_);
    words_.add_css_class("guest-error");
    words_.set_halign(Gtk::Align::START);
    words_.set_wrap(true);
    words_.set_xalign(0);
    words_.set_text(stillError.value_or(""));
    words_.set_visible(stillError.has_value());
    append(words_);
}

GuestKeyField::~GuestKeyField() { *alive_ = false; }

void GuestKeyField::save() {
    if (busy_) return;
    busy_ = true;
    save_.set_sensitive(false);
    words_.set_visible(false);
    std::weak_ptr<bool> alive = alive_;
    GuestAPI::saveKey(provider_, entry_.get_text(), [this, alive](std::optional<std::string> words) {
        auto live = alive.lock();
        if (!live || !*live) return;
        busy_ = false;
        save_.set_sensitive(true);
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
