#pragma once
// The room's views inside the chat, drawn from what RoomLook decides: the row of the guests in
// the chat (RoomRow), a guest's raised hand (HandChip) and its offer to leave (LeaveChip), one
// share's line (ShareLine) that opens the sheet of its parts (SharedSheet), and the list under a
// share question (DetailsList). Every click goes to the action the owner passed or to the room
// store; outside text is shown as plain text, never markup. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transcript/AskedAnswer.hpp"
#include "transcript/SharedPart.hpp"

namespace tarvish {

class CoreEngine;

// The guests in the chat of this key, each with its dot, a "writing…" mark while it answers and a
// Leave button; hidden and taking no space while the room is empty. Follows the room store.
class RoomRow : public Gtk::Box {
public:
    RoomRow(const std::string& chatKey, bool still);
    ~RoomRow() override;

private:
    void rebuild();
    std::string key_;
    std::vector<sigc::connection> watches_;
    std::string shown_;  // what the row shows now, so that a change that shows the same is skipped
};

// A guest's chip in place of its answer bubble: "✋ <name> wants to add: …" with Speak.
class HandChip : public Gtk::Box {
public:
    HandChip(const AskedAnswer& answer, std::function<void()> speak);
};

// "<name>: anything else, or shall I head out?" with Stay and Let go.
class LeaveChip : public Gtk::Box {
public:
    LeaveChip(const AskedAnswer& answer, std::function<void()> stay, std::function<void()> letGo);
    // One chip button in the guest's chip colour.
    static Gtk::Button* chip(const std::string& title, const std::string& colour, std::function<void()> action);
};

// The panel of one share's parts: its line, each part's label and text, and a close button
// (Escape too). Still: every part shown whole instead of in a scrolled list.
class SharedSheet : public Gtk::Box {
public:
    SharedSheet(const std::vector<SharedPart>& parts, std::function<void()> close, bool still, CoreEngine& engine);
};

// One quiet line in the chat for a share; a click opens the sheet of its parts in a popover.
class ShareLine : public Gtk::Button {
public:
    ShareLine(const std::string& text, std::vector<SharedPart> parts, bool still, CoreEngine* engine);
    ~ShareLine() override;
    bool open() const;

private:
    std::vector<SharedPart> parts_;
    bool still_;
    CoreEngine* engine_;
    std::unique_ptr<Gtk::Popover> popover_;
};

// The list under a share question, in the fixed-width face.
class DetailsList : public Gtk::Label {
public:
    explicit DetailsList(const std::string& details);
};

}  // namespace tarvish
