#include "room/views/RoomViews.hpp"

#include "platform/Text.hpp"
#include "room/RoomStore.hpp"

namespace tarvish {

namespace {

void dimLine(Gtk::Label& label) {
    label.add_css_class("chat-dim");
    label.set_wrap(true);
    label.set_xalign(0);
}

}  // namespace

RoomRow::RoomRow(const std::string& chatKey, bool) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6) {
    const auto guests = chatKey.empty() ? std::vector<std::string>{} : RoomStore::shared().room(chatKey);
    set_visible(!guests.empty());
    if (guests.empty()) return;
    auto* label = Gtk::make_managed<Gtk::Label>("In this chat: " + Text::join(guests, ", "));
    dimLine(*label);
    set_margin(6);
    append(*label);
}

ShareLine::ShareLine(const std::string& text) : Gtk::Label(text) { dimLine(*this); }

LeaveChip::LeaveChip(const AskedAnswer& answer) : Gtk::Label(answer.who + " offers to leave the chat") { dimLine(*this); }

HandChip::HandChip(const AskedAnswer& answer) : Gtk::Label(answer.who + " has something to say") { dimLine(*this); }

}  // namespace tarvish
