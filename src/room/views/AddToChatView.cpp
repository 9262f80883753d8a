/*
 * Draws the tab strip's button for the active chat's room and the popover list that changes who is
 * in it. Signals from the session table and the room store lead the switch to update(), which
 * works out the chat key and redraws the button; opening it builds a list for that key. The list
 * turns the room's members into rows and rebuilds its widgets only when the rows, the open key
 * field or the save counter differ from what it last drew. Clicks in the rows are posted to the
 * main queue, since acting on one can destroy the very widget that is still emitting the signal.
 * Both classes hand such posted work a weak reference to alive_, so that it does nothing once the
 * widget is gone.
 */
#include "room/views/AddToChatView.hpp"

#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>

#include <cmath>

#include "kit/views/ShownWidgets.hpp"
#include "core/BarModel.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"
#include "guests/views/GuestKeyField.hpp"
#include "guests/views/GuestStyle.hpp"
#include "guests/views/GuestWidgets.hpp"
#include "platform/MainQueue.hpp"
#include "platform/ProcessMode.hpp"
#include "platform/Text.hpp"
#include "platform/views/Colour.hpp"
#include "room/Asker.hpp"
#include "room/RoomStore.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTable.hpp"

namespace tarvish {
namespace {

constexpr int listWidth = 300;
constexpr int rowHeight = 34;
constexpr int sidePadding = 14;
constexpr int roomDot = 7;
constexpr int roomDotStep = 5;  // 7-point dots, 2 points overlapping
constexpr const char* unknownDot = "#E8C547";
constexpr const char* emptyRoomTip = "Bring ChatGPT, Grok, Gemini or another Claude into this chat";


// One dot per room member, each overlapping the one before it.
class RoomDots : public Gtk::DrawingArea {
public:
    explicit RoomDots(std::vector<std::string> colours) : colours_(std::move(colours)) {
        // Needs at least one colour, which update() ensures by making the dots only for a room
        // with members. Three colours give 7 + 5 * 2 = 17 points.
        set_content_width(roomDot + roomDotStep * static_cast<int>(colours_.size() - 1));
        set_content_height(roomDot);
        set_valign(Gtk::Align::CENTER);
        set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int, int h) {
            for (size_t i = 0; i < colours_.size(); ++i) {
                GdkRGBA c = rgba(colours_[i]);
                cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
                // Centres lie at 3.5, 8.5, 13.5 and so on; a later dot is painted over the right
                // edge of the one before it.
                cr->arc(roomDot / 2.0 + roomDotStep * static_cast<double>(i), h / 2.0, roomDot / 2.0, 0, 2 * M_PI);
                cr->fill();
            }
        });
    }

private:
    std::vector<std::string> colours_;
};

}  // namespace

// ---- The list ----

AddToChatList::AddToChatList(std::string chatKey, RoomStore& rooms, std::optional<std::string> stillKeyFor)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 1), key_(std::move(chatKey)), rooms_(rooms), stillKeyFor_(std::move(stillKeyFor)) {
    GuestStyle::install();
    add_css_class("atc-list");
    set_size_request(listWidth, -1);
    set_margin_bottom(8);

    auto* title = guestLabel("Add to chat", "atc-title");
    title->set_margin_start(sidePadding);
    title->set_margin_end(sidePadding);
    title->set_margin_top(10);
    title->set_margin_bottom(2);
    append(*title);
    auto* note = guestLabel("Guests read the chat and help. Only Claude changes your files.", "atc-note");
    note->set_wrap(true);
    note->set_max_width_chars(1);  // wraps at the list's width instead of widening it
    note->set_hexpand(true);
    note->set_margin_start(sidePadding);
    note->set_margin_end(sidePadding);
    note->set_margin_bottom(6);
    append(*note);
    append(rows_);

    auto again = [this] { refresh(); };
    watches_.push_back(rooms_.changes.changed().connect([again](const int&) { again(); }));
    watches_.push_back(GuestKeys::changed().connect([again](const std::string&) { again(); }));
    // The first call gets past the comparison in refresh() even when there are no rows, because
    // shownTick_ starts at -1 and tick_ at 0.
    refresh();
}

// The flag stops posted closures and the disconnects stop the store and key signals, which would
// otherwise call into a destroyed list. The key field is owned by field_ and not by the box that
// shows it, so it is taken out of rows_ before the members are destroyed.
AddToChatList::~AddToChatList() {
    *alive_ = false;
    for (auto& w : watches_) w.disconnect();
    if (field_ && field_->get_parent()) rows_.remove(*field_);
}

// Redraws only on a difference, so a signal that changes nothing here leaves the row widgets, and
// the keyboard focus within them, alone. The three shown values are stored before rebuild(), which
// draws from shown_.
void AddToChatList::refresh() {
    auto rows = AddToChat::rows(rooms_.room(key_));
    if (rows == shown_ && openField() == shownField_ && tick_ == shownTick_) return;
    shown_ = std::move(rows);
    shownField_ = openField();
    shownTick_ = tick_;
    rebuild();
}

// Empties the box and fills it again from shown_. The rows are managed widgets and go away when
// removed, while the key field survives because field_ owns it; it is put back under its row if
// that row is still open.
void AddToChatList::rebuild() {
    while (auto* c = rows_.get_first_child()) rows_.remove(*c);
    const auto open = openField();
    bool fieldShown = false;
    for (const auto& row : shown_) {
        rows_.append(*makeRow(row));
        if (row.state != "key" || open != row.who) continue;
        // A field for the same provider is used again with whatever was typed in it. One for
        // another provider is replaced, which is possible here because the loop above has already
        // taken the old one out of rows_.
        if (!field_ || field_->provider() != row.who) {
            const std::string provider = row.who;
            std::weak_ptr<bool> alive = alive_;
            field_ = std::make_unique<GuestKeyField>(provider, std::nullopt, [this, alive, provider] {
                // After the field's own report: the redraw takes the field away.
                MainQueue::post([this, alive, provider] {
                    if (auto a = alive.lock(); a && *a) saved(provider);
                });
            }, !keyFor_ && stillKeyFor_ == provider);
            field_->set_margin_start(sidePadding);
            field_->set_margin_end(sidePadding);
            field_->set_margin_top(2);
            field_->set_margin_bottom(8);
            ShownWidgets::nameField(field_->entry(), "key");
            // The key is typed at once: the new field takes the keyboard once it shows.
            MainQueue::post([this, alive] {
                if (auto a = alive.lock(); a && *a && field_) field_->entry().grab_focus();
            });
        }
        rows_.append(*field_);
        fieldShown = true;
    }
    // A key being saved turns its row "ready" before the field reports: the field is kept, out
    // of sight, until its saved action has run.
    if (!fieldShown && !(field_ && field_->busy())) field_.reset();
}

// Returns a managed widget for the caller to append. A guest in the chat gets a plain box with its
// own Leave button; for the other states the whole row is one button that leads to tap().
Gtk::Widget* AddToChatList::makeRow(const AddToChat::Row& row) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    line->append(*Gtk::make_managed<GuestDot>(row.dot, 9));
    line->append(*guestLabel(row.name, "atc-name"));
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    spacer->set_size_request(6, -1);
    line->append(*spacer);

    if (row.state == "in") {
        // Only Leave acts: a tap elsewhere on the row does nothing.
        auto* check = Gtk::make_managed<Gtk::Label>();
        check->set_markup("<span foreground=\"" + css(row.dot) + "\">\u2713</span>");
        check->add_css_class("atc-check");
        line->append(*check);
        auto* leave = Gtk::make_managed<Gtk::Button>("Leave");
        leave->add_css_class("atc-leave");
        leave->set_focus_on_click(false);
        leave->set_valign(Gtk::Align::CENTER);
        // The name is copied into the closure, since row refers to an element of shown_ that a
        // refresh may replace before the click comes.
        leave->signal_clicked().connect([this, who = row.who] {
            // After the click: the leave redraws this very list.
            std::weak_ptr<bool> alive = alive_;
            MainQueue::post([this, alive, who] {
                if (auto a = alive.lock(); a && *a) rooms_.leave(key_, who);
            });
        });
        line->append(*leave);
        line->add_css_class("atc-row");
        line->set_size_request(-1, rowHeight);
        return line;
    }
    // The trailing words disappear while the row's key field is open beneath it.
    const bool fieldOpen = openField() == row.who;
    line->append(*guestLabel(row.state == "ready" ? "Add" : fieldOpen ? "" : "Add key", "atc-trail"));
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("atc-row");
    button->set_focus_on_click(false);
    button->set_size_request(-1, rowHeight);
    button->set_child(*line);
    button->signal_clicked().connect([this, row] {
        std::weak_ptr<bool> alive = alive_;
        MainQueue::post([this, alive, row] {
            if (auto a = alive.lock(); a && *a) tap(row);
        });
    });
    return button;
}

// A "ready" row is only added to the room here, and the redraw follows from the store's change
// signal. A "key" row changes nothing but this list's own state, so it has to refresh itself. Any
// other state is ignored.
void AddToChatList::tap(const AddToChat::Row& row) {
    if (row.state == "ready") {
        rooms_.add(key_, AddToChat::guestToAdd(row.who), true);
    } else if (row.state == "key") {
        // Works as a toggle: a second tap on the open row clears keyFor_, and a tap on another key
        // row moves the field there. When keyFor_ is empty, openField() falls back to
        // stillKeyFor_.
        keyFor_ = keyFor_ == row.who ? std::nullopt : std::optional<std::string>(row.who);
        refresh();
    }
}

// Runs from the main queue after the field has reported its save. Raising tick_ makes the last
// refresh rebuild even if the rows and the open field compare equal, and that rebuild lets go of a
// field that was kept out of sight while busy.
void AddToChatList::saved(const std::string& provider) {
    keyFor_.reset();
    rooms_.add(key_, Guest::who(provider), true);
    ++tick_;
    refresh();
}

// ---- The switch ----

AddToChatSwitch::AddToChatSwitch(SessionTable& table, RoomStore& rooms, bool still)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0), table_(table), rooms_(rooms), still_(still) {
    GuestStyle::install();
    button_.add_css_class("plain");
    button_.add_css_class("strip-switch");
    button_.add_css_class("add-to-chat");
    button_.set_focus_on_click(false);
    button_.set_valign(Gtk::Align::CENTER);
    content_.set_valign(Gtk::Align::CENTER);
    button_.set_child(content_);
    button_.signal_clicked().connect([this] { setOpen(!open_); });
    append(button_);

    popover_.add_css_class("atc-popover");
    popover_.set_position(Gtk::PositionType::BOTTOM);
    popover_.set_has_arrow(true);
    popover_.set_parent(button_);
    popover_.signal_closed().connect([this] {
        // When setOpen(false) closes the popover, open_ is already false and there is nothing left
        // to do. The rest is for a popover that closes by itself, such as on Escape or a click
        // outside it.
        if (!open_) return;
        open_ = false;
        update();
    });

    // A still switch follows no signals: it is drawn once below, and again only when update() is
    // called directly.
    if (!still_) {
        auto again = [this] { scheduleUpdate(); };
        watches_.push_back(table_.activeId.changed().connect([again](const auto&) { again(); }));
        watches_.push_back(table_.order.changed().connect([again](const auto&) { again(); }));
        watches_.push_back(table_.bars.changed().connect([again](const auto&) { again(); }));
        watches_.push_back(rooms_.changes.changed().connect([again](const int&) { again(); }));
        watches_.push_back(rooms_.writing.changed().connect([again](const auto&) { again(); }));
    }
    update();
}

// The popover was attached with set_parent() and not as an ordinary child, so it must be
// unparented by hand before the button it hangs on is destroyed. The entry in ShownWidgets is
// removed too, as it refers to this widget.
AddToChatSwitch::~AddToChatSwitch() {
    *alive_ = false;
    for (auto& w : watches_) w.disconnect();
    if (shownFor_) ShownWidgets::remove(*this);
    popover_.unparent();
}

// Gives none for no active tab, an unknown or detached session, or one without a bar. An empty
// Claude session id counts as no id, so such a tab qualifies only while its bar says Claude is
// active.
std::shared_ptr<Session> AddToChatSwitch::session() const {
    const auto& active = table_.activeId.get();
    if (!active) return nullptr;
    auto session = table_.session(*active);
    if (!session || session->detached) return nullptr;
    const auto& bars = table_.bars.get();
    auto bar = bars.find(session->id);
    if (bar == bars.end()) return nullptr;
    const bool claude = (bar->second.claudeSessionId && !bar->second.claudeSessionId->empty()) || bar->second.claudeActive;
    return claude ? session : nullptr;
}

// Joins a burst of signals into one redraw: if the active tab, the order and the bars change in
// one go, the first posts the update and the other two return early.
void AddToChatSwitch::scheduleUpdate() {
    if (updatePending_) return;
    updatePending_ = true;
    std::weak_ptr<bool> alive = alive_;
    MainQueue::post([this, alive] {
        if (auto a = alive.lock(); !a || !*a) return;
        // Cleared before update(), so that a change raised during the redraw can schedule another
        // one.
        updatePending_ = false;
        update();
    });
}

// Does nothing for a still switch, for a state it already has, or when asked to open without a
// chat key. open_ is set before the popover is touched, because the popover's closed handler reads
// it.
void AddToChatSwitch::setOpen(bool open) {
    if (still_ || open == open_ || (open && !chatKey_)) return;
    open_ = open;
    if (open_) {
        // A fresh list each time: no key field open, nothing saved yet.
        list_ = Gtk::make_managed<AddToChatList>(*chatKey_, rooms_);
        popover_.set_child(*list_);
        popover_.popup();
    } else {
        popover_.popdown();
        popover_.unset_child();
        // The list is a managed widget that goes with the popover's child, so the pointer must not
        // outlive it.
        list_ = nullptr;
    }
    update();
}

void AddToChatSwitch::update() {
    auto session = this->session();
    const std::optional<std::string> id = session ? std::optional<std::string>(session->id) : std::nullopt;
    // The switch is registered under the active session's id, so a change of tab removes the old
    // entry before adding the new one. Still switches are not registered.
    if (id != shownFor_ && !still_) {
        if (shownFor_) ShownWidgets::remove(*this);
        if (id) ShownWidgets::add(*id, *this);
        shownFor_ = id;
    }
    chatKey_ = session ? std::optional<std::string>(Asker::storeKey(*session)) : std::nullopt;
    set_visible(chatKey_.has_value());
    if (!chatKey_) {
        // setOpen(false) calls update() once more; open_ is false by then, so the nested call
        // hides the switch and returns without going deeper.
        if (open_) setOpen(false);
        return;
    }

    const auto members = rooms_.room(*chatKey_);
    const bool lit = open_ || (still_ && pictureOn && ProcessMode::picturesOnly());
    if (lit) button_.add_css_class("on");
    else button_.remove_css_class("on");

    while (auto* c = content_.get_first_child()) content_.remove(*c);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("tarvish-person.badge.plus-symbolic");
    content_.append(*icon);
    content_.append(*Gtk::make_managed<Gtk::Label>("Add to chat"));
    std::vector<std::string> names;
    if (!members.empty()) {
        std::vector<std::string> colours;
        for (const auto& who : members) {
            auto row = Guest::info(Guest::provider(who));
            // A member whose provider has no known entry still gets a dot, in the fallback colour,
            // so the number of dots matches the number of names in the tooltip.
            colours.push_back(row ? row->dot : unknownDot);
            names.push_back(Guest::name(who));
        }
        content_.append(*Gtk::make_managed<RoomDots>(std::move(colours)));
    }
    // The previous label went away when content_ was emptied, so the pointer is cleared before a
    // new label may be made.
    writing_ = nullptr;
    if (rooms_.anyWriting(*chatKey_)) {
        writing_ = Gtk::make_managed<Gtk::Label>("writing\u2026");
        writing_->add_css_class("atc-writing");
        content_.append(*writing_);
    }
    button_.set_tooltip_text(members.empty() ? emptyRoomTip : "In the chat: " + Text::join(names, ", "));
}

}  // namespace tarvish
