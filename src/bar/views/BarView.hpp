#pragma once
// BarView is the smart bar of one session: a 48-point strip under the terminal, or with
// `stacked` a vertical card (narrow grid panes, bars beside outside terminals). It draws what
// its feed's content() says and hands every click back to the feed; it decides nothing. Each
// change of the feed schedules one refresh before the next frame. Within one state the pieces
// are updated in place (focus and a half-typed secret survive); a new state (a new state key,
// or dictation or Claude's question taking the bar) replaces the content with a short fade,
// which the desktop's "reduce animations" setting turns off. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/stack.h>

#include <memory>
#include <string>

#include "bar/BarFeed.hpp"
#include "bar/BarPiece.hpp"
#include "bar/views/PieceList.hpp"
#include "platform/PostOnce.hpp"

namespace tarvish {

class ActivityPill;
class SessionUI;
struct SessionContext;

class BarView : public Gtk::Box {
public:
    static constexpr int rowHeight = 48;

    // The bar of a session of the running application.
    BarView(std::weak_ptr<SessionContext> context, ActivityPill& pill, std::shared_ptr<SessionUI> ui, bool stacked,
            bool still = false);
    // The bar over any feed (tests, pictures); the view keeps the feed.
    explicit BarView(std::unique_ptr<BarFeed> feed);
    ~BarView() override;

    BarFeed& feed() { return *feed_; }
    // Shows the feed's content now (normally a change schedules this).
    void refresh();
    const BarContent& shown() const { return shown_; }
    // The widget view of a shown piece, searched by id through the left side, then the right.
    PieceView* find(const std::string& id) const;

    // Emitted after the first frame painted since new content was shown.
    sigc::signal<void()> painted;

private:
    struct Page;
    void scheduleRefresh();
    std::unique_ptr<Page> makePage(const BarContent& content);
    void dropHiddenPages();
    void afterPaint();
    void disconnectClock();

    std::unique_ptr<BarFeed> feed_;
    Gtk::Stack stack_;
    std::vector<std::unique_ptr<Page>> pages_;  // the shown page last
    BarContent shown_;
    bool paintPending_ = false;
    GdkFrameClock* clock_ = nullptr;  // the frame clock while realized
    gulong afterPaint_ = 0;
    PostOnce refreshSoon_{[this] { refresh(); }, PostOnce::When::beforeFrame};
};

}  // namespace tarvish
