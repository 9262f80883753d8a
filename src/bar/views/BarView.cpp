/*
 * Shows the feed's content as pages in a crossfading stack. A change signal from the feed requests
 * a refresh, which compares the new content with what is shown, then updates the newest page in
 * place or, when the page key differs, adds a page and fades to it. The last entry of pages_ is
 * the current one; earlier ones are fading out and are dropped when the transition stops. After a
 * refresh, painted is emitted once a frame has been painted.
 */
#include "bar/views/BarView.hpp"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>

#include "bar/BarSource.hpp"
#include "kit/views/BarStyle.hpp"

namespace tarvish {

namespace {

constexpr unsigned rowFadeMs = 180;
constexpr unsigned cardFadeMs = 350;

// Decides when content gets a new page. Listening and ask ignore the state key, so they keep their
// page through state changes; the prefixes keep a row and a card of the same state apart.
std::string pageKey(const BarContent& c) {
    switch (c.form) {
        case BarContent::Form::listening: return "listening";
        case BarContent::Form::ask: return "ask";
        case BarContent::Form::row: return "row/" + c.stateKey;
        case BarContent::Form::stacked: return "stacked/" + c.stateKey;
    }
    return c.stateKey;
}

PieceView* findIn(const PieceList& list, const std::string& id);

}  // namespace

// One state's content: its own widgets, kept while the state lasts.
struct BarView::Page {
    std::string key;
    Gtk::Box root;
    Gtk::Box left;
    Gtk::Box right{Gtk::Orientation::HORIZONTAL, 8};
    // Declared after the boxes they fill, so the lists are destroyed before them. The right list
    // exists just for the row form and is null otherwise.
    std::unique_ptr<PieceList> leftList;
    std::unique_ptr<PieceList> rightList;
};

BarView::BarView(std::weak_ptr<SessionContext> context, ActivityPill& pill, std::shared_ptr<SessionUI> ui, bool stacked,
                 bool still)
    : BarView(std::make_unique<BarSource>(std::move(context), pill, std::move(ui), stacked, still)) {}

BarView::BarView(std::unique_ptr<BarFeed> feed) : Gtk::Box(Gtk::Orientation::VERTICAL), feed_(std::move(feed)) {
    BarStyle::install();
    add_css_class("bar");
    stack_.set_transition_type(Gtk::StackTransitionType::CROSSFADE);
    // The stack takes the visible page's size rather than that of its largest page, so a tall card
    // on its way out does not hold the bar open.
    stack_.set_hhomogeneous(false);
    stack_.set_vhomogeneous(false);
    stack_.set_interpolate_size(false);
    stack_.property_transition_running().signal_changed().connect([this] {
        if (!stack_.get_transition_running()) dropHiddenPages();
    });
    append(stack_);
    feed_->changed.connect(sigc::mem_fun(*this, &BarView::scheduleRefresh));
    // The frame clock exists only while the widget is realized, so the handler is connected here
    // and dropped again on unrealize.
    signal_realize().connect([this] {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(gobj()));
        if (!clock) return;
        clock_ = clock;
        afterPaint_ = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
            static_cast<BarView*>(self)->afterPaint();
        }), this);
    });
    signal_unrealize().connect([this] { disconnectClock(); });
    refresh();
}

void BarView::afterPaint() {
    if (!paintPending_) return;
    paintPending_ = false;
    painted.emit();
}

// Runs on unrealize and again from the destructor; clearing both fields makes the second call do
// nothing.
void BarView::disconnectClock() {
    if (clock_ && afterPaint_) g_signal_handler_disconnect(clock_, afterPaint_);
    clock_ = nullptr;
    afterPaint_ = 0;
}

BarView::~BarView() {
    disconnectClock();
    for (auto& page : pages_) {
        // The lists go before their root leaves the stack, the same order as in dropHiddenPages.
        page->leftList.reset();
        page->rightList.reset();
        stack_.remove(page->root);
    }
}

void BarView::scheduleRefresh() {
    // Before the frame's layout and paint, so a change is drawn in the next frame.
    refreshSoon_.request();
}

std::unique_ptr<BarView::Page> BarView::makePage(const BarContent& c) {
    auto page = std::make_unique<Page>();
    page->key = pageKey(c);
    Gtk::Box& root = page->root;
    switch (c.form) {
        case BarContent::Form::listening:
            root.add_css_class("bar-listening");
            root.set_spacing(c.leftSpacing);
            page->leftList = std::make_unique<PieceList>(root, *feed_);
            break;
        case BarContent::Form::ask:
            root.add_css_class("bar-ask");
            page->leftList = std::make_unique<PieceList>(root, *feed_);
            break;
        case BarContent::Form::row:
            root.add_css_class("bar-row");
            root.set_spacing(8);
            page->left.set_hexpand(true);
            page->left.set_valign(Gtk::Align::CENTER);
            page->right.set_valign(Gtk::Align::CENTER);
            page->right.set_halign(Gtk::Align::END);
            root.append(page->left);
            root.append(page->right);
            page->leftList = std::make_unique<PieceList>(page->left, *feed_);
            page->rightList = std::make_unique<PieceList>(page->right, *feed_);
            break;
        case BarContent::Form::stacked:
            root.set_orientation(Gtk::Orientation::VERTICAL);
            root.add_css_class("bar-card");
            page->leftList = std::make_unique<PieceList>(root, *feed_);
            break;
    }
    // The row forms get at least the bar's row height; a card is as tall as its content. The -1
    // leaves the width to the content.
    if (c.form != BarContent::Form::stacked) root.set_size_request(-1, rowHeight);
    return page;
}

void BarView::refresh() {
    BarContent next = feed_->content();
    bool firstTime = pages_.empty();
    // Equal content costs no widget work and no paint signal. The first call must go on
    // regardless, since there is no page yet.
    if (!firstTime && next == shown_) return;
    std::string key = pageKey(next);
    // The key is compared with the newest page alone. Going from A to B and back to A during a
    // fade therefore builds a second page for A instead of reviving the one fading out.
    if (firstTime || pages_.back()->key != key) {
        stack_.set_transition_duration(next.form == BarContent::Form::stacked ? cardFadeMs : rowFadeMs);
        pages_.push_back(makePage(next));
        Page& page = *pages_.back();
        stack_.add(page.root);
        stack_.set_visible_child(page.root);
        // With no fade running, as for the first page or with animations off, no end of transition
        // would come to clear the old pages, so they are dropped now.
        if (!stack_.get_transition_running()) dropHiddenPages();
    }
    Page& page = *pages_.back();
    if (next.form == BarContent::Form::row) page.left.set_spacing(next.leftSpacing);
    if (next.form == BarContent::Form::stacked || next.form == BarContent::Form::listening)
        page.root.set_spacing(next.leftSpacing);
    page.leftList->update(next.left);
    if (page.rightList) page.rightList->update(next.right);
    shown_ = std::move(next);
    paintPending_ = true;
    queue_draw();
}

void BarView::dropHiddenPages() {
    // Removes from the front, oldest first, and stops at one page, so the current page at the back
    // survives.
    while (pages_.size() > 1) {
        auto& old = pages_.front();
        old->leftList.reset();
        old->rightList.reset();
        stack_.remove(old->root);
        pages_.erase(pages_.begin());
    }
}

namespace {

PieceView* findIn(const PieceList& list, const std::string& id) { return list.find(id); }

}  // namespace

// Searches the current page, left list before right, so a piece on a page that is fading out is
// not found.
PieceView* BarView::find(const std::string& id) const {
    if (pages_.empty()) return nullptr;
    const Page& page = *pages_.back();
    if (auto v = findIn(*page.leftList, id)) return v;
    if (page.rightList) return findIn(*page.rightList, id);
    return nullptr;
}

}  // namespace tarvish
