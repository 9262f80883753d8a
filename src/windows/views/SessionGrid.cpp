/*
 * Shows several sessions at once as rows of framed panes and rearranges them as the width changes.
 * A new width reaches GridRows through its SizeWatch, is posted to the main queue, and leads to
 * buildFor only if the rows or a pane's bar layout would differ. buildFor then calls back into
 * SessionGrid::makePane for each id, which puts a LiveTerminal and a LiveBar into a GridPane.
 * Separately, changes in the session table or in a session's prompt run updateStates, which only
 * restyles existing panes. ShowAllSwitch flips the stored view choice and redraws itself from it.
 */
#include "windows/views/SessionGrid.hpp"

#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "bar/views/BarView.hpp"
#include "bar/views/OverlayCard.hpp"
#include "chat/ChatModels.hpp"
#include "chat/views/ChatOverlay.hpp"
#include "core/BarModel.hpp"
#include "kit/views/ShownWidgets.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/ViewPrefs.hpp"
#include "sessions/views/TerminalSlot.hpp"
#include "windows/GridLayout.hpp"
#include "windows/WindowContext.hpp"
#include "windows/WindowHost.hpp"

namespace tarvish {
namespace {

// GTK's spacing and margins are whole pixels, so the layout rule's gap is converted once here.
constexpr int gap = static_cast<int>(GridLayout::gap);
constexpr int terminalLeading = 8;
constexpr int terminalTop = 4;

// A pane's terminal with the session's chat (while the bubbles are on) and card over it; the
// slot, chat and card go with the widget.
class LiveTerminal : public Gtk::Overlay {
public:
    // The card is made from the host in the initialiser list, and the chat comes later through
    // showChat. The terminal sits in host_, the overlay's main child, so it decides the size and
    // the others float over it.
    LiveTerminal(WindowContext& windows, const std::shared_ptr<Session>& session, const std::shared_ptr<SessionUI>& ui)
        : windows_(windows), session_(session), ui_(ui), card_(windows.host.card(ui)) {
        host_.add_css_class("charcoal");
        host_.set_margin_start(terminalLeading);
        host_.set_margin_top(terminalTop);
        host_.set_hexpand(true);
        host_.set_vexpand(true);
        host_.append(slot_);
        set_child(host_);
        add_overlay(card_);
        slot_.setSession(session);
        set_hexpand(true);
        set_vexpand(true);
        set_overflow(Gtk::Overflow::HIDDEN);
        // Subscribed last, so showChat finds host_ and card_ already in the overlay when it is
        // called.
        bubbles_ = windows.view.bubblesValue().subscribe([this](const bool& on) { showChat(on); });
    }
    ~LiveTerminal() override {
        // Disconnected first, so no change of the bubbles reaches showChat while the members are
        // being destroyed.
        bubbles_.disconnect();
        // Gone with its grid, the overlay may already be taken apart: its children go with it.
        if (!GTK_IS_OVERLAY(gobj())) return;
        // The chat and the card are members rather than managed widgets, so they have to leave the
        // overlay before their own destructors run.
        if (chat_) remove_overlay(*chat_);
        remove_overlay(card_);
    }
    ChatOverlay* chat() const { return chat_.get(); }

private:
    void showChat(bool on) {
        // Nothing to do when the chat is already as asked: a repeated "on" keeps the existing
        // overlay and its state.
        if (on == (chat_ != nullptr)) return;
        if (chat_) {
            // Taken out of the overlay before it is destroyed, in the same order as in the
            // destructor.
            remove_overlay(*chat_);
            chat_.reset();
        }
        if (!on) return;
        // The session is held weakly here; once it is gone no chat is made and chat() stays null.
        auto session = session_.lock();
        if (!session) return;
        ChatOverlay::Options options;
        auto model = windows_.chats.of(session);
        options.owner = model;  // a closed session's chat stays whole until this view goes
        chat_ = std::make_unique<ChatOverlay>(*model, session_, &windows_.engine, std::move(options));
        // From the terminal's first row, under the card.
        chat_->set_margin_top(terminalTop);
        add_overlay(*chat_);
        // add_overlay puts the chat last, which would draw it over the card. Moving it directly
        // after host_ gives the order terminal, chat, card, so the card stays on top however often
        // the bubbles are switched.
        gtk_widget_insert_after(GTK_WIDGET(chat_->gobj()), GTK_WIDGET(gobj()), GTK_WIDGET(host_.gobj()));
    }

    WindowContext& windows_;
    // Weak, so a pane left on screen doesn't keep a closed session alive.
    std::weak_ptr<Session> session_;
    std::shared_ptr<SessionUI> ui_;
    Gtk::Box host_;
    TerminalSlot slot_;
    OverlayCard card_;
    // Null while the bubbles are off; showChat reads this as its on/off state.
    std::unique_ptr<ChatOverlay> chat_;
    sigc::connection bubbles_;
};

// A pane's bar, registered as the session's shown bar while it lives.
class LiveBar : public BarView {
public:
    LiveBar(WindowContext& windows, const std::shared_ptr<SessionUI>& ui, bool stacked)
        : BarView(windows.host.barFeed(ui, stacked, false)), id_(ui->sessionId) {
        ShownWidgets::add(id_, *this);
    }
    // Unregistered by widget, so another bar shown for the same session is not named here.
    ~LiveBar() override { ShownWidgets::remove(*this); }

private:
    std::string id_;
};

}  // namespace

// ----- GridRows --------------------------------------------------------------------------------

GridRows::GridRows(std::vector<std::string> ids, PaneBuilder pane)
    : Gtk::Box(Gtk::Orientation::VERTICAL, gap), ids_(std::move(ids)), pane_(std::move(pane)) {
    add_css_class("grid");
    set_margin(gap);
    set_hexpand(true);
    set_vexpand(true);
    // Rows share the height equally; each row does the same with its width.
    set_homogeneous(true);
    // The rows are rebuilt between frames when a new width calls for other rows.
    sizeWatch_ = std::make_unique<SizeWatch>(*this, [this](int width, int) {
        // The watch also reports height changes, which don't affect the rows. seenWidth_ is the
        // last width reported, while builtWidth_ is the width last built for.
        if (width == seenWidth_) return;
        seenWidth_ = width;
        std::weak_ptr<bool> alive = alive_;
        // The task may run after the grid is destroyed, so it checks the alive_ flag through a
        // weak pointer before it touches this.
        MainQueue::post([alive, this, width] {
            if (auto a = alive.lock(); a && *a) widthChanged(width);
        });
    });
}

GridRows::~GridRows() { *alive_ = false; }

// Asks GridLayout for the number of panes in each row, then hands out the ids in order. If the
// rows are {2, 1} for three ids, the first row takes ids 0 and 1 and the second takes id 2.
void GridRows::buildFor(double width) {
    auto rows = GridLayout::rows(static_cast<int>(ids_.size()), width);
    std::vector<bool> stacked;
    // The limit itself is not stacked: a pane 699 pixels wide stacks its bar, one of 700 doesn't.
    for (int k : rows) stacked.push_back(GridLayout::paneWidth(k, width) < SessionGrid::stackedBelow);
    // The same layout keeps its panes, and builtWidth_ keeps the width of the last real build. The
    // check for a width above 0 lets the first build through even when the rows are empty.
    if (builtWidth_ > 0 && rows == rows_ && stacked == stacked_) return;
    rows_ = rows;
    stacked_ = stacked;
    builtWidth_ = width;
    while (auto* child = get_first_child()) remove(*child);
    std::size_t next = 0;
    for (int k : rows_) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, gap);
        row->set_homogeneous(true);
        row->set_vexpand(true);
        const double paneWidth = GridLayout::paneWidth(k, width);
        for (int i = 0; i < k && next < ids_.size(); ++i, ++next) {
            // An id without a pane is still used up, and the other panes of its row share the
            // space.
            if (Gtk::Widget* pane = pane_ ? pane_(ids_[next], paneWidth) : nullptr) {
                pane->set_hexpand(true);
                pane->set_vexpand(true);
                row->append(*pane);
            }
        }
        append(*row);
    }
}

// The reported width leaves out the grid's margins, while buildFor expects them included: with a
// gap of 6 pixels, 988 becomes 988 + 12 = 1000.
void GridRows::widthChanged(int width) {
    // The whole grid's width, margins included, is what the rows rule counts.
    const double whole = width + 2 * gap;
    auto rows = GridLayout::rows(static_cast<int>(ids_.size()), whole);
    std::vector<bool> stacked;
    for (int k : rows) stacked.push_back(GridLayout::paneWidth(k, whole) < SessionGrid::stackedBelow);
    if (builtWidth_ > 0 && rows == rows_ && stacked == stacked_) return;
    buildFor(whole);
}

// ----- GridPane --------------------------------------------------------------------------------

GridPane::GridPane(Gtk::Widget& terminal, Gtk::Widget* bar) : Gtk::Box(Gtk::Orientation::VERTICAL) {
    add_css_class("grid-pane");
    // Clips the terminal and the bar to the frame's rounded corners.
    set_overflow(Gtk::Overflow::HIDDEN);
    terminal.set_vexpand(true);
    terminal.set_valign(Gtk::Align::FILL);
    append(terminal);
    divider_.add_css_class("divider");
    append(divider_);
    // The bar may be null; the divider is then the last child.
    if (bar) append(*bar);
}

// The two states are independent, so a pane can carry both style classes. Calling it again with
// the same values changes nothing.
void GridPane::setState(bool waiting, bool focused) {
    waiting_ = waiting;
    focused_ = focused;
    if (waiting) add_css_class("waiting");
    else remove_css_class("waiting");
    if (focused) add_css_class("focused");
    else remove_css_class("focused");
}

// ----- SessionGrid -----------------------------------------------------------------------------

SessionGrid::SessionGrid(WindowContext& windows, std::vector<std::string> ids)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      windows_(windows),
      ids_(ids),
      rows_(std::move(ids), [this](const std::string& id, double width) { return makePane(id, width); }) {
    // No pane exists yet: rows_ only stores the builder, which uses panes_ and chats_, members
    // constructed after it. Panes come with the first width or a direct call of buildFor.
    add_css_class("session-grid");
    set_hexpand(true);
    set_vexpand(true);
    append(rows_);
    auto again = [this](const auto&) { updateStates(); };
    connections_.push_back(windows_.table.activeId.changed().connect(again));
    connections_.push_back(windows_.table.bars.changed().connect(again));
    // Prompts are watched for the sessions that have a SessionUI now; an id without one adds no
    // connection.
    for (const auto& id : ids_)
        if (auto ui = windows_.table.ui(id)) connections_.push_back(ui->askPrompt.changed().connect(again));
}

// The handlers capture this while the table and the prompts live outside the grid, so they have to
// be cut off here.
SessionGrid::~SessionGrid() {
    for (auto& c : connections_) c.disconnect();
}

GridPane* SessionGrid::pane(const std::string& id) const {
    for (const auto& [paneId, pane] : panes_)
        if (paneId == id) return pane;
    return nullptr;
}

Gtk::Widget* SessionGrid::makePane(const std::string& id, double width) {
    // Panes of the earlier layout are gone with their rows.
    std::erase_if(panes_, [&](const auto& entry) { return entry.first == id; });
    auto session = windows_.table.session(id);
    auto ui = windows_.table.ui(id);
    // Without a live session and its SessionUI there is nothing to show, and GridRows skips the
    // null.
    if (!session || !ui) return nullptr;
    auto* terminal = Gtk::make_managed<LiveTerminal>(windows_, session, ui);
    // Has to be the same limit GridRows compares with: crossing it is what triggers the rebuild
    // that gives the bar its other form.
    auto* bar = Gtk::make_managed<LiveBar>(windows_, ui, width < stackedBelow);
    auto* pane = Gtk::make_managed<GridPane>(*terminal, bar);
    panes_.push_back({id, pane});
    std::erase_if(chats_, [&](const auto& entry) { return entry.first == id; });
    // A function rather than a pointer, because the terminal makes and destroys its chat as the
    // bubbles are switched.
    chats_.push_back({id, [terminal] { return terminal->chat(); }});
    updateStates();
    return pane;
}

ChatOverlay* SessionGrid::chat(const std::string& id) const {
    for (const auto& [paneId, chat] : chats_)
        if (paneId == id) return chat();
    return nullptr;
}

// Reads everything afresh from the table, so it doesn't matter which signal called it.
void SessionGrid::updateStates() {
    const auto& bars = windows_.table.bars.get();
    for (const auto& [id, pane] : panes_) {
        auto ui = windows_.table.ui(id);
        auto bar = bars.find(id);
        // Stays empty when the session has no bar entry or its bar has no takeover; a pending
        // prompt is passed to isWaiting separately.
        std::optional<std::string> kind;
        if (bar != bars.end() && bar->second.takeover) kind = bar->second.takeover->kind;
        pane->setState(GridLayout::isWaiting(kind, ui && ui->askPrompt.get().has_value()), windows_.table.activeId.get() == id);
    }
}

// ----- ShowAllSwitch ---------------------------------------------------------------------------

ShowAllSwitch::ShowAllSwitch(WindowContext& windows) : windows_(windows) {
    add_css_class("plain");
    add_css_class("strip-switch");
    // A click leaves the keyboard where it was, for example in a terminal.
    set_focus_on_click(false);
    set_valign(Gtk::Align::CENTER);
    set_child(content_);
    // The click changes only the stored choice. The face follows through the subscription below,
    // so a change made elsewhere shows here too.
    signal_clicked().connect([this] { windows_.view.setShowAll(!windows_.view.showAll()); });
    connection_ = windows_.view.showAllValue().subscribe([this](const bool& on) { show(on); });
}

ShowAllSwitch::~ShowAllSwitch() { connection_.disconnect(); }

// The face names where a click leads, not the present state: while the grid is on it reads "Tabs".
void ShowAllSwitch::show(bool on) {
    while (auto* c = content_.get_first_child()) content_.remove(*c);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(on ? "tarvish-rectangle-symbolic" : "tarvish-square.grid.2x2-symbolic");
    content_.append(*icon);
    content_.append(*Gtk::make_managed<Gtk::Label>(on ? "Tabs" : "Show all"));
    if (on) add_css_class("on");
    else remove_css_class("on");
    set_tooltip_text(on ? "Back to one at a time" : "See every session at once");
}

}  // namespace tarvish
