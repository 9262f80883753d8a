#pragma once
// The room's views inside the chat, as the chat needs them until the group-chat work draws them
// fully: the row naming the guests in the chat (RoomRow), a share's line (ShareLine), a guest's
// leave offer (LeaveChip) and a guest's raised hand (HandChip), each one line of text.
// Main thread.
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <string>
#include <vector>

#include "room/AskedAnswer.hpp"

namespace tarvish {

// The guests in the chat of this key; empty (and hidden) while the room has none.
class RoomRow : public Gtk::Box {
public:
    RoomRow(const std::string& chatKey, bool still);
};

class ShareLine : public Gtk::Label {
public:
    explicit ShareLine(const std::string& text);
};

class LeaveChip : public Gtk::Label {
public:
    explicit LeaveChip(const AskedAnswer& answer);
};

class HandChip : public Gtk::Label {
public:
    explicit HandChip(const AskedAnswer& answer);
};

}  // namespace tarvish
