#pragma once
// The add-to-chat switch of the tab strip and its list.
//
// AddToChatSwitch shows who is in the active tab's chat room (one coloured dot per guest) and
// whether a guest is writing; a click opens AddToChatList in a popover. It draws nothing unless
// the active tab runs Claude (its bar knows a Claude session or says Claude is active) in the
// application's own terminal.
//
// AddToChatList asks the core script for its rows every time something it shows may have
// changed (the room, a saved key): a guest in the chat ("in", with Leave), one that can join
// ("ready": a tap adds it with a greeting) or one whose provider needs a key first ("key": a tap
// opens the inline key field; saving it adds the guest). Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "guests/AddToChat.hpp"

namespace tarvish {

class GuestKeyField;
class RoomStore;
class Session;
class SessionTable;

class AddToChatList : public Gtk::Box {
public:
    // `stillKeyFor` draws that provider's key field open (pictures).
    AddToChatList(std::string chatKey, RoomStore& rooms, std::optional<std::string> stillKeyFor = std::nullopt);
    ~AddToChatList() override;

    // What a tap on a row does.
    void tap(const AddToChat::Row& row);
    // Asks for the rows again and redraws when they, or the open key field, changed.
    void refresh();

    const std::vector<AddToChat::Row>& shown() const { return shown_; }
    std::optional<std::string> keyFor() const { return keyFor_; }
    int tick() const { return tick_; }
    GuestKeyField* keyField() { return field_.get(); }

private:
    std::optional<std::string> openField() const { return keyFor_ ? keyFor_ : stillKeyFor_; }
    void rebuild();
    Gtk::Widget* makeRow(const AddToChat::Row& row);
    void saved(const std::string& provider);

    std::string key_;
    RoomStore& rooms_;
    std::optional<std::string> keyFor_;
    std::optional<std::string> stillKeyFor_;
    int tick_ = 0;
    std::vector<AddToChat::Row> shown_;
    std::optional<std::string> shownField_;
    int shownTick_ = -1;
    Gtk::Box rows_{Gtk::Orientation::VERTICAL, 1};
    // The open key field outlives redraws of the rows, so what is typed or being saved stays.
    std::unique_ptr<GuestKeyField> field_;
    std::vector<sigc::connection> watches_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class AddToChatSwitch : public Gtk::Box {
public:
    // Follows the active tab of the table of open sessions.
    AddToChatSwitch(SessionTable& table, RoomStore& rooms, bool still);
    ~AddToChatSwitch() override;

    // In picture mode a still switch is drawn open when this is set.
    static inline bool pictureOn = false;

    // The session the switch works on, or none (then nothing is drawn).
    std::shared_ptr<Session> session() const;
    // Redraws from the state now (tests); changes schedule one update.
    void update();
    void setOpen(bool open);

    bool isOpen() const { return open_; }
    std::optional<std::string> chatKey() const { return chatKey_; }
    Gtk::Button& button() { return button_; }
    Gtk::Label* writingLabel() { return writing_; }
    AddToChatList* list() { return list_; }

private:
    void scheduleUpdate();

    SessionTable& table_;
    RoomStore& rooms_;
    bool still_;
    bool open_ = false;
    std::optional<std::string> chatKey_;
    std::optional<std::string> shownFor_;  // the session id the debug presses reach it by
    Gtk::Button button_;
    Gtk::Box content_{Gtk::Orientation::HORIZONTAL, 5};
    Gtk::Label* writing_ = nullptr;
    Gtk::Popover popover_;
    AddToChatList* list_ = nullptr;
    std::vector<sigc::connection> watches_;
    bool updatePending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarvish
