#pragma once
// ChatOverlay draws one session's chat as bubbles over its terminal while Claude works: the
// user's messages in blue bubbles, Claude's replies with inline Markdown and code blocks, folded
// groups of tool steps, Claude's questions, guests' answers on the right and notes. Live, it
// covers the terminal from its first row down to Claude Code's working line with a scrolling
// chat, leaves that row visible, blanks the band between it and the input box, and leaves the
// input box uncovered (clicks outside the chat reach the terminal). Still (pictures), it is a
// plain column of bubbles. What it shows is decided by ChatLook; it reads ChatModel.
// Rows are kept by item id: a changed chat rebuilds only the rows whose item changed.
// Owned by the window that shows the session; main thread.
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <sigc++/sigc++.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chat/BubbleGrab.hpp"
#include "transcript/ChatItem.hpp"
#include "chat/ChatLook.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish {

class ChatModel;
class CoreEngine;
class Session;

class ChatOverlay : public Gtk::Box {
public:
    struct Options {
        bool still = false;
        std::set<std::string> open;           // work groups shown unfolded
        std::optional<bool> stillGroup;       // pictures: the group look forced on or off
        std::optional<std::string> stillRoom; // pictures: the chat whose room row heads them
        std::shared_ptr<const void> owner;    // kept alive with the view: the model's owner
        std::optional<BubbleGrab::Preview> previewGrab;  // pictures: one bubble resting or selected
    };
    // The model must outlive the view (Options::owner may keep it); the session may go at any time.
    ChatOverlay(ChatModel& model, std::weak_ptr<Session> session, CoreEngine* engine, Options options);
    ~ChatOverlay() override;

    // The chat it shows.
    const ChatModel& model() const { return model_; }
    // The chat key of the session (empty without one).
    std::string chatKey() const;
    bool group() const;
    // The rows shown now, in order, and the row of one item (tests).
    std::vector<std::string> rowIds() const;
    Gtk::Widget* rowOf(const std::string& id) const;
    // How many rows were built since creation (tests and the benchmark see the diff work).
    int rowsBuilt() const { return rowsBuilt_; }
    // Builds every row again (text size or room changes; the benchmark's baseline).
    void rebuildAll();
    // Folds or unfolds a work group.
    void toggle(const std::string& id);
    // The id of the selected bubble, shared by every bubble's grab; none when none is.
    BubbleGrab::Locked& locked() { return *locked_; }
    // The chat's scrolled area (live only).
    Gtk::ScrolledWindow& scroller() { return scroller_; }
    // Still following its end: new rows are being measured and the view keeps to the end until
    // their heights settle.
    bool followingEnd() const { return tick_ != 0; }

protected:
    bool contains_vfunc(double x, double y) const override;

private:
    // What a row shows beyond its item, which changes with time or with the room: the caption
    // under a message of yours ("waiting" once it has gone unlogged too long) and the Leave link
    // of a guest's answer while that guest sits in the room.
    struct Extras {
        std::optional<std::string> caption;
        bool leave = false;
        bool operator==(const Extras&) const = default;
    };
    struct Row {
        Gtk::Widget* widget = nullptr;
        ChatItem item;
        bool group = false;
        bool open = false;
        Extras extras;
    };

    void update();
    void layoutCover();
    Extras extras(const ChatItem& item) const;
    // Looks again, once a second, while a sent message may still come to be shown waiting.
    void watchCaptions(const std::vector<ChatItem>& items);
    Gtk::Widget* build(const ChatItem& item, bool group, const Extras& extras);
    Gtk::Widget* you(const ChatItem& item, const ChatItem::You& you, bool group, const Extras& extras);
    Gtk::Widget* reply(const ChatItem& item, const ChatItem::Claude& claude, bool group);
    Gtk::Widget* question(const ChatItem& item, const ChatItem::Claude& claude, bool group);
    Gtk::Widget* work(const ChatItem& item, const ChatItem::Work& work);
    Gtk::Widget* asked(const ChatItem& item, const AskedAnswer& answer, const Extras& extras);
    Gtk::Widget* note(const ChatItem& item, const ChatItem::Note& note);
    void scrollToEnd();
    // Scrolls to the end and keeps it in view while the rows settle.
    void followEnd();
    // The bubble with its grab (none in a still picture unless previewed).
    Gtk::Widget* grabbed(Gtk::Widget& bubble, const ChatLook::Grab& grab);
    void selectable(Gtk::Label& label) const;

    ChatModel& model_;
    std::weak_ptr<Session> session_;
    CoreEngine* engine_;
    Options options_;
    ChatLook::TextSizes sizes_;

    Gtk::Box chat_{Gtk::Orientation::VERTICAL};   // the room row and the scrolled rows
    Gtk::ScrolledWindow scroller_;
    Gtk::Box rows_{Gtk::Orientation::VERTICAL, 10};
    Gtk::Box end_;                                // the 4-point spacer after the last row
    Gtk::Box gap_;                                // over the working line: nothing drawn
    Gtk::Box lower_;                              // the band above the input box
    Gtk::Widget* roomRow_ = nullptr;

    std::map<std::string, Row> rowsById_;
    std::vector<std::string> order_;
    std::shared_ptr<BubbleGrab::Locked> locked_ = std::make_shared<BubbleGrab::Locked>();
    int rowsBuilt_ = 0;
    static constexpr int settleFrames = 3;
    bool scrollPending_ = false;
    guint tick_ = 0;
    int settledFrames_ = 0;
    double lastUpper_ = -1;
    double shownCover_ = 0;
    Timer captionWatch_;
    std::vector<sigc::connection> connections_;
};

}  // namespace tarvish
