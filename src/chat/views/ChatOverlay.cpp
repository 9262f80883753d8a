/*
 * Turns the model's chat items into a column of rows and keeps the two in step. Changed items,
 * room changes, a toggled row and the caption timer lead to update(), which keeps rows whose
 * inputs are unchanged and has build() make the rest; new text sizes discard all rows first.
 * update() then sets the caption timer, lays out the heights and, if the row order changed,
 * follows the end of the scroll range over several frames. A still overlay builds its rows the
 * same way but has no scroller, cover layout or following.
 */
#include "chat/views/ChatOverlay.hpp"

#include <gtkmm/adjustment.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/viewport.h>
#include <pango/pango.h>

#include <algorithm>
#include <cmath>

#include "kit/Palette.hpp"
#include "chat/BubbleActions.hpp"
#include "transcript/ChatLog.hpp"
#include "transcript/ChatMarkdown.hpp"
#include "chat/ChatModel.hpp"
#include "chat/views/ChatBubble.hpp"
#include "chat/views/ChatStyle.hpp"
#include "chat/views/GrabView.hpp"
#include "core/CoreEngine.hpp"
#include "guests/AddToChat.hpp"
#include "guests/Guest.hpp"
#include "hover/views/AskedAnswerView.hpp"
#include "kit/views/Avatar.hpp"
#include "platform/JSONValue.hpp"
#include "platform/TextSize.hpp"
#include "platform/views/Colour.hpp"
#include "platform/views/Pointer.hpp"
#include "room/Asker.hpp"
#include "room/RoomStore.hpp"
#include "room/ShareStore.hpp"
#include "room/views/RoomViews.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

namespace {

constexpr int rowPadX = 14, rowPadY = 12;
constexpr int endSpacer = 4;
constexpr int youPadX = 15, youPadY = 11;
constexpr int questionPadX = 14, questionPadY = 10;
constexpr int codePadX = 10, codePadY = 8;
constexpr double codeRadius = 8;
constexpr int captionRoom = 14;
constexpr int takeBackSize = 20, takeBackOffset = 7;
constexpr int questionAvatar = 16;
constexpr int mentionDot = 7, mentionDotOverlap = 2;
constexpr double captionCheck = 1.0;  // seconds between looks at a sent message's caption
constexpr const char* youFrom = "#3E6BF5";
constexpr const char* youTo = "#5B4FD8";
constexpr const char* questionFill = "#26345F";
constexpr const char* questionText = "#F2F4FF";
constexpr const char* codeText = "#D6D6D6";
constexpr const char* headerColour = "#6E6E6E";
constexpr const char* failedDot = "#CC7777";
constexpr const char* stepFailed = "#B07070";
constexpr const char* stepText = "#8A8A8A";
constexpr const char* detailText = "#5E5E5E";
constexpr const char* unknownGuestDot = "#E8C547";

// How one label looks: sizes are in pixels, and a lineSpacing of 0 leaves the font's own line
// height. Callers fill it by position, so the order of the fields matters.
struct TextLook {
    double size = 13.5;
    PangoWeight weight = PANGO_WEIGHT_NORMAL;
    std::string colour = Palette::text;
    bool mono = false;
    double lineSpacing = 0;
    double alpha = 1;
};

// The list takes ownership of the attribute, so it must not be freed or used again here. Start and
// end are byte offsets into the UTF-8 text, not character counts; the defaults cover the whole
// label.
void addAttr(PangoAttrList* list, PangoAttribute* attr, std::size_t start = 0, std::size_t end = PANGO_ATTR_INDEX_TO_TEXT_END) {
    attr->start_index = static_cast<guint>(start);
    attr->end_index = static_cast<guint>(end);
    pango_attr_list_insert(list, attr);
}

// A label drawn with attributes only, never markup: the text is shown as it stands.
Gtk::Label* textLabel(const std::string& text, const TextLook& look, const std::vector<ChatMarkdown::Span>& spans = {}) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_text(text);
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label->set_xalign(0);
    label->set_halign(Gtk::Align::START);
    PangoAttrList* list = pango_attr_list_new();
    // Pango counts in 1/1024 of a unit, so 13.5 becomes 13824. The absolute size is in pixels and
    // is not scaled by the screen's font resolution.
    addAttr(list, pango_attr_size_new_absolute(static_cast<int>(look.size * PANGO_SCALE)));
    addAttr(list, pango_attr_weight_new(look.weight));
    GdkRGBA c = rgba(look.colour);
    addAttr(list, pango_attr_foreground_new(static_cast<guint16>(c.red * 65535), static_cast<guint16>(c.green * 65535),
                                            static_cast<guint16>(c.blue * 65535)));
    // Pango's foreground colour has no alpha channel, so opacity needs its own attribute.
    if (look.alpha < 1) addAttr(list, pango_attr_foreground_alpha_new(static_cast<guint16>(look.alpha * 65535)));
    if (look.mono) addAttr(list, pango_attr_family_new("Monospace"));
    // An absolute line height replaces the font's own, so the usual height is estimated as 1.2
    // times the size and the extra is added: size 10 with spacing 4 gives 16 px.
    if (look.lineSpacing > 0)
        addAttr(list, pango_attr_line_height_new_absolute(static_cast<int>((look.size * 1.2 + look.lineSpacing) * PANGO_SCALE)));
    // Spans go in after the attributes for the whole label because the later one wins where two of
    // a kind overlap. Added earlier, a link at the start of the text would lose its colour to the
    // label's.
    for (const auto& s : spans) {
        switch (s.style) {
            case ChatMarkdown::Style::strong: addAttr(list, pango_attr_weight_new(PANGO_WEIGHT_BOLD), s.start, s.end); break;
            case ChatMarkdown::Style::emphasis: addAttr(list, pango_attr_style_new(PANGO_STYLE_ITALIC), s.start, s.end); break;
            case ChatMarkdown::Style::code: addAttr(list, pango_attr_family_new("Monospace"), s.start, s.end); break;
            case ChatMarkdown::Style::strike: addAttr(list, pango_attr_strikethrough_new(true), s.start, s.end); break;
            case ChatMarkdown::Style::link:
                addAttr(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), s.start, s.end);
                addAttr(list, pango_attr_foreground_new(0x8A8A, 0xB0B0, 0xFFFF), s.start, s.end);
                break;
        }
    }
    gtk_label_set_attributes(label->gobj(), list);
    // The label holds its own reference to the list; this drops the one from pango_attr_list_new.
    pango_attr_list_unref(list);
    return label;
}

// Claude's text with inline Markdown.
Gtk::Label* md(const std::string& text, TextLook look) {
    auto rendered = ChatMarkdown::render(text);
    return textLabel(rendered.text, look, rendered.spans);
}

Gtk::Widget* dot(const std::string& hex, int size) {
    auto* d = Gtk::make_managed<Gtk::DrawingArea>();
    d->set_content_width(size);
    d->set_content_height(size);
    d->set_valign(Gtk::Align::CENTER);
    // The colour is parsed once and kept by value, since drawing happens long after hex may be
    // gone.
    d->set_draw_func([colour = rgba(hex)](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * M_PI);
        cr->set_source_rgba(colour.red, colour.green, colour.blue, colour.alpha);
        cr->fill();
    });
    return d;
}

// A row of dots, each over the one before by `overlap` (a box cannot space its children less
// than nothing).
Gtk::Widget* overlappingDots(const std::vector<std::string>& hexes, int size, int overlap) {
    auto* d = Gtk::make_managed<Gtk::DrawingArea>();
    const int n = static_cast<int>(hexes.size());
    // Each dot after the first adds its size less the overlap: three dots of 7 with an overlap of
    // 2 need 21 - 4 = 17 px. The check for zero matters, as no dots would otherwise give a width
    // equal to the overlap.
    d->set_content_width(n ? n * size - (n - 1) * overlap : 0);
    d->set_content_height(size);
    d->set_valign(Gtk::Align::CENTER);
    std::vector<GdkRGBA> colours;
    for (const auto& hex : hexes) colours.push_back(rgba(hex));
    d->set_draw_func([colours, size, overlap](const Cairo::RefPtr<Cairo::Context>& cr, int, int h) {
        double x = size / 2.0;
        for (const auto& c : colours) {
            cr->arc(x, h / 2.0, size / 2.0, 0, 2 * M_PI);
            cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
            cr->fill();
            // Centres move on by size less overlap, for example 3.5, 8.5 and 13.5, and a later dot
            // covers the edge of the one before.
            x += size - overlap;
        }
    });
    return d;
}

}  // namespace

// Builds the fixed frame of widgets, then subscribes to what can change the rows. The widgets are
// set up first because the callbacks reach into rows_, scroller_ and the bands.
ChatOverlay::ChatOverlay(ChatModel& model, std::weak_ptr<Session> session, CoreEngine* engine, Options options)
    : Gtk::Box(Gtk::Orientation::VERTICAL), model_(model), session_(std::move(session)), engine_(engine),
      options_(std::move(options)) {
    ChatStyle::install();
    add_css_class("chat-overlay");
    rows_.set_margin_start(rowPadX);
    rows_.set_margin_end(rowPadX);
    rows_.set_margin_top(rowPadY);
    rows_.set_margin_bottom(rowPadY);
    end_.set_size_request(-1, endSpacer);
    // The spacer is the last child of rows_ from the start; update() moves it back behind the last
    // row whenever rows are added after it.
    rows_.append(end_);

    // A still takes its room from the options and needs no session, while a live chat takes it
    // from its session. An empty key means no room row at all.
    const std::string roomKey = options_.still ? options_.stillRoom.value_or("") : chatKey();
    if (!roomKey.empty()) {
        roomRow_ = Gtk::make_managed<RoomRow>(roomKey, options_.still);
        chat_.append(*roomRow_);
    }
    chat_.add_css_class("chat-charcoal");
    // A still puts its rows straight into the chat at their full height. It gets none of the
    // scroll, map or height handlers below, so code that scrolls must not run for it.
    if (options_.still) {
        chat_.append(rows_);
        append(chat_);
    } else {
        scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroller_.set_child(rows_);
        // The chat keeps its place when a bubble's buttons or text take the focus.
        if (auto* viewport = dynamic_cast<Gtk::Viewport*>(scroller_.get_child())) viewport->set_scroll_to_focus(false);
        scroller_.set_vexpand(true);
        chat_.append(scroller_);
        append(chat_);
        gap_.set_can_target(false);
        append(gap_);
        lower_.add_css_class("chat-charcoal");
        lower_.set_can_target(false);
        append(lower_);
        set_valign(Gtk::Align::START);
        // Shown (first, or again after hiding), the chat opens at its end.
        signal_map().connect([this] { followEnd(); });
        // New rows are allocated before the scroll range grows: scroll when it has.
        scroller_.get_vadjustment()->signal_changed().connect([this] {
            if (scrollPending_) scrollToEnd();
        });
        auto relayout = [this](const double&) { layoutCover(); };
        connections_.push_back(model_.coverHeight.subscribe(relayout));
        connections_.push_back(model_.lowerHeight.subscribe(relayout));
        connections_.push_back(model_.rowHeight.subscribe(relayout));
    }
    // Text sizes are fixed in a label's attributes when it is built, so new sizes mean new rows.
    // Equal sizes are skipped only once rows exist; with none yet, the rebuild goes ahead.
    connections_.push_back(TextSize::shared().points.subscribe([this](const double& points) {
        auto sizes = ChatLook::textSizes(points);
        if (sizes == sizes_ && !rowsById_.empty()) return;
        sizes_ = sizes;
        rebuildAll();
    }));
    // Rooms affect rows without any change to the items: a guest who joins or goes can switch the
    // group look and the leave action of an answer.
    connections_.push_back(RoomStore::shared().changes.changed().connect([this](const int&) { update(); }));
    connections_.push_back(model_.items.subscribe([this](const std::vector<ChatItem>&) { update(); }));
}

// The tick callback and the subscriptions capture this, and the model and the shared stores can
// outlive the view, so they are cut off before the members go.
ChatOverlay::~ChatOverlay() {
    if (tick_) remove_tick_callback(tick_);
    for (auto& c : connections_) c.disconnect();
}

// Empty when the session has ended or was never given. Callers take an empty key as having no
// room, so they test for it before asking the room store.
std::string ChatOverlay::chatKey() const {
    auto s = session_.lock();
    return s ? Asker::storeKey(*s) : std::string();
}

// Decides between the whole row and the narrower share of it for bubbles. It is worked out once
// per update() and stored with each row, so a switch rebuilds every row that stays.
bool ChatOverlay::group() const {
    const std::string key = chatKey();
    const bool guest = !key.empty() && !RoomStore::shared().room(key).empty();
    return ChatLook::group(model_.items.get(), options_.stillGroup, guest);
}

std::vector<std::string> ChatOverlay::rowIds() const { return order_; }

Gtk::Widget* ChatOverlay::rowOf(const std::string& id) const {
    auto it = rowsById_.find(id);
    return it == rowsById_.end() ? nullptr : it->second.widget;
}

bool ChatOverlay::contains_vfunc(double x, double y) const {
    if (options_.still) return Gtk::Box::contains_vfunc(x, y);
    // Only the chat takes the pointer; the working line, the band and the input box are the
    // terminal's.
    return x >= 0 && x < get_width() && y >= 0 && y < model_.coverHeight.get();
}

// Gives the chat, the gap and the lower band their heights from the model, then shows or hides the
// overlay. The scroll position is read before the visibility changes, because that decides whether
// to follow the end.
void ChatOverlay::layoutCover() {
    if (options_.still) return;
    const double cover = model_.coverHeight.get();
    chat_.set_size_request(-1, static_cast<int>(cover));
    gap_.set_size_request(-1, static_cast<int>(model_.rowHeight.get()));
    auto band = ChatLook::lowerBlock(cover, model_.rowHeight.get(), model_.lowerHeight.get());
    lower_.set_visible(band.has_value());
    if (band) lower_.set_size_request(-1, static_cast<int>(band->height));
    // The chat keeps its end in view when its height changes while the end was shown (a user
    // who scrolled up to read stays where they are).
    const bool shows = ChatLook::shows(cover, model_.items.get());
    auto adj = scroller_.get_vadjustment();
    // One pixel of slack absorbs fractions: with a range of 1000 and a page of 400, a value of 599
    // or more counts as the end. The adjustment still describes the last allocation here, as the
    // size requests above take effect later.
    const bool atEnd = adj->get_value() + adj->get_page_size() >= adj->get_upper() - 1;
    // Only an overlay that is already visible follows here; one about to be shown is sent to its
    // end by the map handler. Comparing with shownCover_ keeps updates that leave the height alone
    // from scrolling.
    const bool follow = shows && get_visible() && cover != shownCover_ && atEnd;
    shownCover_ = cover;
    set_visible(shows);
    if (follow) followEnd();
}

void ChatOverlay::rebuildAll() {
    // The widgets leave the box while the map still holds their pointers; clearing the map first
    // would leave the old rows on screen with nothing to remove them by.
    for (auto& [id, row] : rowsById_) rows_.remove(*row.widget);
    rowsById_.clear();
    order_.clear();
    update();
}

void ChatOverlay::toggle(const std::string& id) {
    // erase() returns 0 when the id was not in the set, which means the row was closed and is now
    // opened. update() then sees a different open state and rebuilds just that row.
    if (!options_.open.erase(id)) options_.open.insert(id);
    update();
}

// Matches the rows to the items in one pass, keeping widgets where it can so that selections and
// hover states in unchanged rows survive. previous is the last row placed, and each row must come
// directly after it.
void ChatOverlay::update() {
    const auto& items = model_.items.get();
    const bool look = group();
    std::set<std::string> seen;
    Gtk::Widget* previous = nullptr;
    std::vector<std::string> order;
    for (const auto& item : items) {
        // The first item with an id wins and later ones are ignored, because a second would
        // replace the first one's row within the same pass.
        if (!seen.insert(item.id).second) continue;  // one row per id
        order.push_back(item.id);
        const bool open = options_.open.count(item.id) > 0;
        const Extras shown = extras(item);
        auto it = rowsById_.find(item.id);
        // A row is a function of these four inputs, and a difference in one of them discards the
        // widget. Anything new that build() reads must be added to this comparison, or rows will
        // show old values.
        if (it != rowsById_.end() &&
            (it->second.item != item || it->second.group != look || it->second.open != open || it->second.extras != shown)) {
            rows_.remove(*it->second.widget);
            rowsById_.erase(it);
            it = rowsById_.end();
        }
        if (it == rowsById_.end()) {
            Gtk::Widget* widget = build(item, look, shown);
            ++rowsBuilt_;
            it = rowsById_.emplace(item.id, Row{widget, item, look, open, shown}).first;
            // A null sibling puts the row first. The same holds for the reorder below.
            gtk_box_insert_child_after(rows_.gobj(), widget->gobj(), previous ? previous->gobj() : nullptr);
        }
        Gtk::Widget* widget = it->second.widget;
        // Rows already in place are left alone. If A, B, C becomes A, C, then C still follows B
        // here and is moved up behind A; B is taken out by the sweep below.
        if (widget->get_prev_sibling() != previous)
            gtk_box_reorder_child_after(rows_.gobj(), widget->gobj(), previous ? previous->gobj() : nullptr);
        previous = widget;
    }
    // Removes rows whose items are gone. erase() returns the next iterator, so the loop steps
    // forward itself only when it keeps a row.
    for (auto it = rowsById_.begin(); it != rowsById_.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        rows_.remove(*it->second.widget);
        it = rowsById_.erase(it);
    }
    if (previous && end_.get_prev_sibling() != previous) rows_.reorder_child_after(end_, *previous);
    // True for any change in the ids or their order, removals included. Text that changes inside
    // an existing row does not count, so it does not pull a reader back to the end.
    const bool grew = order != order_;
    order_ = std::move(order);
    // This reads the captions stored in rowsById_, so it has to wait until the rows match the
    // items.
    watchCaptions(items);
    layoutCover();
    if (grew && !options_.still) followEnd();
}

// Collects what a row shows beyond its item: the caption, which depends on the clock, and whether
// a guest can leave, which depends on the room. Kept apart from the item, they let update() notice
// a change in either.
ChatOverlay::Extras ChatOverlay::extras(const ChatItem& item) const {
    Extras out;
    if (std::holds_alternative<ChatItem::You>(item.kind)) out.caption = ChatLog::caption(item, ChatModel::clock());
    if (const auto* answer = std::get_if<AskedAnswer>(&item.kind)) {
        const std::string key = chatKey();
        out.leave = !key.empty() && BubbleActions::inRoom(RoomStore::shared().room(key), answer->who);
    }
    return out;
}

void ChatOverlay::watchCaptions(const std::vector<ChatItem>& items) {
    // A sent message that the transcript has not logged turns "waiting" after a while, with no
    // change to the chat's items: the rows are looked at again until every such caption shows.
    const bool due = std::any_of(items.begin(), items.end(), [this](const ChatItem& item) {
        // The rfind at position 0 is a test for the prefix. Only messages with a pending id whose
        // row has no caption yet keep the timer going.
        auto row = rowsById_.find(item.id);
        return item.id.rfind("pending-", 0) == 0 && row != rowsById_.end() && !row->second.extras.caption;
    });
    if (!due) captionWatch_.cancel();
    else if (!captionWatch_.active()) captionWatch_ = MainQueue::every(captionCheck, [this] { update(); });
}

// Scrolls at once and then again each frame until the range settles. A call during that time
// resets the count and so extends the running callback; a second one is not added.
void ChatOverlay::followEnd() {
    scrollPending_ = true;
    settledFrames_ = 0;
    scrollToEnd();
    // New rows are measured over the next frames (wrapped text grows): keep following the
    // end until the range has stayed the same for a few frames.
    if (!tick_)
        tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            auto adj = scroller_.get_vadjustment();
            const double upper = adj->get_upper();
            // Any change in the range starts the count again: growth from 900 to 940 gives 0, and
            // the next frames at 940 give 1, 2 and so on up to settleFrames.
            settledFrames_ = upper == lastUpper_ ? settledFrames_ + 1 : 0;
            lastUpper_ = upper;
            scrollToEnd();
            if (settledFrames_ < settleFrames) return true;
            // From here on a growing range no longer moves the view, so the user can scroll up and
            // stay there.
            scrollPending_ = false;
            // Returning false removes the callback, so its id is cleared: the destructor must not
            // remove it again, and the next followEnd() must see that none is running.
            tick_ = 0;
            return false;
        });
}

// Wraps a bubble so that it can be grabbed, and returns the widget to put in its place. In a
// still, only the bubble named by previewGrab is wrapped; the others come back as they are.
Gtk::Widget* ChatOverlay::grabbed(Gtk::Widget& bubble, const ChatLook::Grab& g) {
    std::optional<BubbleGrab::Preview> preview;
    if (options_.previewGrab && options_.previewGrab->id == g.id) preview = options_.previewGrab;
    if (options_.still && !preview) return &bubble;
    std::weak_ptr<Session> weak = session_;
    std::weak_ptr<BubbleGrab::Locked> locked = locked_;
    // Everything is captured weakly or by value because an action can run after the session has
    // ended. It then receives null for the session and its context. The last callback clears the
    // lock that the grabs of this chat share.
    auto act = [weak, locked, g](const HoverAction& action) {
        auto s = weak.lock();
        BubbleActions::act(action, g, {s, s ? s->context.lock() : nullptr, [locked] {
                                           if (auto l = locked.lock()) l->set(std::nullopt);
                                       }});
    };
    auto grab = std::make_unique<BubbleGrab>(g.id, locked_, preview, std::move(act),
                                             [this] { return Pointer::buttonHeld(*this); });
    auto session = session_.lock();
    return Gtk::make_managed<GrabView>(bubble, std::move(grab), BubbleActions::shareTargets(session.get()));
}

void ChatOverlay::selectable(Gtk::Label& label) const {
    // A picture shows no text selected; live text can be selected, without taking the keyboard
    // from the terminal.
    if (options_.still) return;
    label.set_selectable(true);
    label.set_focus_on_click(false);
    label.set_focusable(false);
}

void ChatOverlay::scrollToEnd() {
    auto adj = scroller_.get_vadjustment();
    // The largest value an adjustment can take is the range less one page, such as 1000 - 400 =
    // 600. Content shorter than the page gives no positive end, and the value stays as it is.
    const double end = adj->get_upper() - adj->get_page_size();
    if (end > 0) adj->set_value(end);
    // The view moves its rows only when it is allocated. A value set while it was being
    // allocated (its range grew) is taken but not drawn: the bar reads "at the end" while the
    // rows stay where they were, and a wheel turned down changes nothing. Allocated again, it
    // draws the rows at the value.
    if (auto* view = scroller_.get_child()) view->queue_allocate();
}

// Picks the builder by the kind the item holds. Note comes last without a test, and std::get
// throws if the item holds some other kind, so a new kind needs its own branch above.
Gtk::Widget* ChatOverlay::build(const ChatItem& item, bool group, const Extras& extras) {
    if (const auto* y = std::get_if<ChatItem::You>(&item.kind)) return you(item, *y, group, extras);
    if (const auto* c = std::get_if<ChatItem::Claude>(&item.kind)) return c->asks ? question(item, *c, group) : reply(item, *c, group);
    if (const auto* w = std::get_if<ChatItem::Work>(&item.kind)) return work(item, *w);
    if (const auto* a = std::get_if<AskedAnswer>(&item.kind)) return asked(item, *a, extras);
    return note(item, std::get<ChatItem::Note>(item.kind));
}

// Builds a sent message from the inside out: text with an optional line of mentioned guests, the
// gradient shape, the grab wrapper, then an overlay if a button or caption is needed, and the row
// frame around it all.
Gtk::Widget* ChatOverlay::you(const ChatItem& item, const ChatItem::You& you, bool group, const Extras& extras) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    auto [label, guests] = ChatLook::mention(you.text, AddToChat::readyGuests, engine_);
    if (!label.empty()) {
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
        std::vector<std::string> colours;
        for (const auto& g : guests) {
            auto info = Guest::info(Guest::provider(g));
            // A guest without known details still gets a dot, so the number of dots matches the
            // number of guests.
            colours.push_back(info ? info->dot : unknownGuestDot);
        }
        line->append(*overlappingDots(colours, mentionDot, mentionDotOverlap));
        line->append(*textLabel(label, {11, PANGO_WEIGHT_SEMIBOLD, "#FFFFFF", false, 0, 0.8}));
        column->append(*line);
    }
    auto* text = textLabel(you.text, {sizes_.base, PANGO_WEIGHT_MEDIUM, "#FFFFFF", false, sizes_.lineSpacing});
    selectable(*text);
    column->append(*text);
    auto* shape = Gtk::make_managed<ChatBubble>(*column, ChatBubble::Look{youFrom, std::string(youTo)}, youPadX, youPadY);
    shape->add_css_class("chat-you");
    // The dereference relies on rowGrab() having a value for this kind of item; question() and
    // work() rely on the same for theirs.
    Gtk::Widget* bubble = grabbed(*shape, *ChatLook::rowGrab(item));

    Gtk::Widget* shown = bubble;
    const bool takeBack = ChatLook::canTakeBack(item, !session_.expired());
    const auto& caption = extras.caption;
    if (takeBack || caption) {
        // An overlay takes its size from its main child alone, so the button and caption reserve
        // no space. The margins set on the bubble below make that space.
        auto* stack = Gtk::make_managed<Gtk::Overlay>();
        stack->set_child(*bubble);
        if (takeBack) {
            // The button sits on the bubble's top-right corner, half outside it.
            bubble->set_margin_top(takeBackOffset);
            bubble->set_margin_end(takeBackOffset);
            auto* button = Gtk::make_managed<Gtk::Button>();
            button->add_css_class("chat-take-back");
            button->set_tooltip_text("Take it back");
            button->set_size_request(takeBackSize, takeBackSize);
            button->set_halign(Gtk::Align::END);
            button->set_valign(Gtk::Align::START);
            button->set_focus_on_click(false);
            auto* x = Gtk::make_managed<Gtk::Image>();
            x->set_from_icon_name("tarvish-xmark-symbolic");
            x->set_pixel_size(9);
            button->set_child(*x);
            std::weak_ptr<Session> weak = session_;
            // The text is copied and the session held weakly, so a click after the session has
            // ended does nothing. The message is identified by its text, which must therefore be
            // passed on unchanged.
            button->signal_clicked().connect([weak, text = you.text] {
                if (auto s = weak.lock()) s->unqueue(text);
            });
            stack->add_overlay(*button);
        }
        if (caption) {
            bubble->set_margin_bottom(captionRoom);
            auto* c = textLabel(*caption, {10.5, PANGO_WEIGHT_NORMAL, Palette::dim});
            c->set_wrap(false);
            c->set_halign(Gtk::Align::START);
            c->set_valign(Gtk::Align::END);
            c->set_margin_start(4);
            // Clicks and hovering pass through the caption to what lies beneath it.
            c->set_can_target(false);
            c->add_css_class("chat-caption");
            stack->add_overlay(*c);
        }
        shown = stack;
    }
    // Sent messages sit at the left edge like replies; asked answers are the rows on the right.
    // Outside a group the bubble may take the whole row.
    return Gtk::make_managed<BubbleFrame>(*shown, false, !group);
}

// Splits a reply into prose and code and gives each segment its own grab, so one code block can be
// picked without the text around it. One frame holds them all, which gives them a common width
// limit.
Gtk::Widget* ChatOverlay::reply(const ChatItem& item, const ChatItem::Claude& claude, bool group) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    for (const auto& segment : ChatLook::segments(item.id, claude.text, engine_)) {
        if (segment.code) {
            // Code goes through textLabel() and not md(), so asterisks and backquotes in it are
            // shown instead of being read as Markdown.
            auto* code = textLabel(segment.text, {12, PANGO_WEIGHT_NORMAL, codeText, true});
            selectable(*code);
            code->set_hexpand(true);
            auto* box = Gtk::make_managed<ChatBubble>(*code, ChatBubble::Look{Palette::card, std::nullopt, codeRadius, codeRadius},
                                                      codePadX, codePadY);
            box->add_css_class("chat-code");
            box->set_hexpand(true);
            column->append(*grabbed(*box, segment.grab));
        } else {
            auto* text = md(segment.text, {sizes_.base, PANGO_WEIGHT_NORMAL, Palette::text, false, sizes_.lineSpacing});
            selectable(*text);
            text->add_css_class("chat-reply");
            column->append(*grabbed(*text, segment.grab));
        }
    }
    return Gtk::make_managed<BubbleFrame>(*column, false, !group);
}

Gtk::Widget* ChatOverlay::question(const ChatItem& item, const ChatItem::Claude& claude, bool group) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    auto* head = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    head->set_margin_start(2);
    auto* avatar = Gtk::make_managed<Avatar>(questionAvatar);
    avatar->set_valign(Gtk::Align::CENTER);
    head->append(*avatar);
    head->append(*textLabel("Claude asks", {11, PANGO_WEIGHT_NORMAL, Palette::dim}));
    column->append(*head);
    auto* text = md(claude.text, {sizes_.base, PANGO_WEIGHT_NORMAL, questionText, false, sizes_.lineSpacing});
    selectable(*text);
    auto* bubble = Gtk::make_managed<ChatBubble>(*text, ChatBubble::Look{questionFill, std::nullopt}, questionPadX, questionPadY);
    bubble->add_css_class("chat-question");
    Gtk::Widget* grabbedBubble = grabbed(*bubble, *ChatLook::rowGrab(item));
    // Keeps the bubble as wide as its text; otherwise the column would stretch it to the width of
    // its widest child.
    grabbedBubble->set_halign(Gtk::Align::START);
    column->append(*grabbedBubble);
    return Gtk::make_managed<BubbleFrame>(*column, false, !group);
}

// Builds the summary line and, when open, the steps below it. The open state lives in
// options_.open and not in the widget, so it survives a rebuild. The column is not put in a
// BubbleFrame and spans the row.
Gtk::Widget* ChatOverlay::work(const ChatItem& item, const ChatItem::Work& work) {
    const bool open = options_.open.count(item.id) > 0;
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    auto* header = Gtk::make_managed<Gtk::Button>();
    header->add_css_class("chat-work-header");
    header->set_focus_on_click(false);
    header->set_halign(Gtk::Align::START);
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* chevron = Gtk::make_managed<Gtk::Image>();
    chevron->set_from_icon_name(open ? "tarvish-chevron.down-symbolic" : "tarvish-chevron.right-symbolic");
    chevron->set_pixel_size(9);
    line->append(*chevron);
    line->append(*textLabel(ChatLook::summary(work.steps), {12, PANGO_WEIGHT_NORMAL, headerColour}));
    if (ChatLook::anyFailed(work.steps)) line->append(*dot(failedDot, 5));
    header->set_child(*line);
    // The id is copied because this row, along with its item, is replaced when the toggle rebuilds
    // it.
    header->signal_clicked().connect([this, id = item.id] { toggle(id); });
    column->append(*header);
    if (open)
        for (const auto& step : work.steps) {
            auto* entry = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
            entry->set_margin_start(15);
            entry->append(*textLabel(step.title, {12, PANGO_WEIGHT_NORMAL, step.failed ? stepFailed : stepText, true}));
            if (!step.detail.empty()) {
                auto* detail = textLabel(ChatLook::shownDetail(step.detail), {11, PANGO_WEIGHT_NORMAL, detailText, true});
                selectable(*detail);
                entry->append(*detail);
            }
            column->append(*entry);
        }
    return grabbed(*column, *ChatLook::rowGrab(item));
}

Gtk::Widget* ChatOverlay::asked(const ChatItem&, const AskedAnswer& answer, const Extras& extras) {
    Gtk::Widget* content;
    // The chips' clicks go to the room of this view's session; without a session they do nothing.
    std::weak_ptr<Session> weak = session_;
    const std::string key = chatKey();
    // The key is the one from when the row was built, while the session is checked at each click.
    // The chip alone and the chip below an answer share these two callbacks.
    auto stay = [weak, key, answer] {
        if (weak.expired() || key.empty()) return;
        RoomStore::shared().stayAsked(key, answer.who);
        RoomStore::shared().resolve(key, answer);
    };
    auto letGo = [weak, key, answer] {
        if (weak.expired() || key.empty()) return;
        RoomStore::shared().resolve(key, answer);
        RoomStore::shared().leave(key, answer.who);
    };
    // An answer that says "leave" or "hand" becomes a chip in place of the full view. A missing or
    // different value falls through to the ordinary answer.
    if (answer.say == std::optional<std::string>("leave")) {
        content = Gtk::make_managed<LeaveChip>(answer, stay, letGo);
    } else if (answer.say == std::optional<std::string>("hand")) {
        content = Gtk::make_managed<HandChip>(answer, [weak, answer] {
            if (auto s = weak.lock()) Asker::speak(answer, *s);
        });
    } else {
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
        auto act = [weak, answer](AnswerAction a) {
            auto s = weak.lock();
            BubbleActions::answer(a, answer, {s, s ? s->context.lock() : nullptr, {}});
        };
        // Leave, while the guest sits in the chat's room: it goes.
        std::function<void()> leave;
        // leave stays an empty function while the guest is not in the room. extras.leave is part
        // of the row comparison, so the row is rebuilt when the guest comes or goes.
        if (extras.leave)
            leave = [weak, key, who = answer.who] {
                if (!weak.expired()) RoomStore::shared().leave(key, who);
            };
        // A still counts as able to send, so it looks like a live chat even with no session behind
        // it.
        const bool canSend = !weak.expired() || options_.still;
        auto* view = Gtk::make_managed<AskedAnswerView>(answer, false, canSend, leave, act);
        view->set_halign(Gtk::Align::END);
        column->append(*view);
        if (answer.leaveOffer.value_or(false)) column->append(*Gtk::make_managed<LeaveChip>(answer, stay, letGo));
        content = column;
    }
    content->set_halign(Gtk::Align::END);
    // The only rows on the right edge, and never full width, whether or not the chat has the group
    // look.
    return Gtk::make_managed<BubbleFrame>(*content, true, false);
}

Gtk::Widget* ChatOverlay::note(const ChatItem& item, const ChatItem::Note& note) {
    // "share-" is six characters long, so "share-abc" looks up the group "abc" in this chat's
    // room. Other notes become the plain centred line below.
    if (item.id.rfind("share-", 0) == 0)
        return Gtk::make_managed<ShareLine>(note.text, ShareStore::shared().group(chatKey(), item.id.substr(6)), options_.still, engine_);
    auto* label = textLabel(note.text, {11, PANGO_WEIGHT_NORMAL, Palette::dim});
    label->set_halign(Gtk::Align::CENTER);
    label->set_xalign(0.5);
    // xalign centres the block of text within the label, while justify centres the lines within
    // the block; wrapped notes need both.
    label->set_justify(Gtk::Justification::CENTER);
    label->set_margin_top(1);
    label->set_margin_bottom(1);
    label->set_hexpand(true);
    return label;
}

}  // namespace tarvish
