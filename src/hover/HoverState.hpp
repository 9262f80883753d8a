#pragma once
// HoverState is the select overlay of one terminal without its drawing: the ghost outlined
// under the resting pointer, the locked selection, the open ask panel and the answer shown on
// the card, with the timers that decide when a block is looked for (the pointer rests 1.0 s and
// no key was pressed for more than 1.2 s) and when a ghost fades (0.6 s after the pointer left
// it, then a 0.22 s fade-out). The view (views/HoverLayer) feeds it the pointer, clicks and
// handle drags in grid coordinates (origin at the terminal's first cell) and draws what it
// holds whenever `changed` fires. The terminal's rows, cell size and state come through Env.
// Main thread; its timers run on MainQueue (a virtual clock in tests).
#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hover/AskFlow.hpp"
#include "hover/HoverGeo.hpp"
#include "platform/MainQueue.hpp"
#include "transcript/AskedAnswer.hpp"

namespace tarvish {

class HoverState {
public:
    static constexpr double restDelay = 1.0;     // the pointer rests this long before a look
    static constexpr double quietAfterKey = 1.2; // no look until this long after a key press
    static constexpr double fadeDelay = 0.6;     // the ghost stays this long after the pointer left
    static constexpr double fadeTime = 0.22;     // the fade-out itself

    struct Env {
        std::function<std::vector<std::string>()> rows;  // the visible rows, top first
        std::function<int()> top;                        // the buffer row shown at the top
        std::function<int()> columns;
        std::function<HoverCell()> cell;
        std::function<HoverSize()> bounds;               // from the first cell to the view's far edges
        std::function<bool()> keyWindow;                 // the view's window is the active one
        std::function<bool()> buttonHeld;
        std::function<bool()> terminalSelection;         // the terminal's own selection is active
        std::function<bool(double x, double y)> blocked; // no block may be looked for here
        std::function<std::optional<HoverBlock>(const std::vector<std::string>& rows, int row, int col)> findBlock;
        std::function<std::string(const std::vector<std::string>& rows, int first, int sc, int last, int ec)> rangeText;
        std::function<bool(const HoverSel&)> openable;
        std::function<HoverPlace::Sizes(bool openable)> sizes;
        std::function<bool()> bubbles;                   // answers show as chat bubbles instead of the card
        std::function<bool()> chatShown;                 // the chat is drawn over the terminal now
    };

    explicit HoverState(Env env);
    ~HoverState();
    HoverState(const HoverState&) = delete;
    HoverState& operator=(const HoverState&) = delete;

    // ----- What the view feeds ---------------------------------------------------------------
    void moved(double x, double y);
    void left();
    // A key press anywhere in the application: the ghost goes at once.
    void typed();
    // A press on the terminal (clicks: 1 single, 2 double…); true when the overlay took it and the
    // terminal must not see it.
    bool takeClick(double x, double y, int clicks);
    void dragHandle(bool start, double x, double y);
    // Drops the ghost, the locked selection and the ask panel; the answer card stays.
    void clear();

    // ----- What the actions do ------------------------------------------------------------
    // An answer asked from the overlay, at each update. With chat bubbles on, the chat shows it
    // while the chat is drawn; while it is not (Claude waits idle), the card shows it, from the
    // moment it is asked, so that the user sees it coming.
    void show(const AskedAnswer& answer);
    void dropAnswer();
    void setAnchor(std::optional<HoverSel> anchor) { anchor_ = std::move(anchor); }
    void openFlow(std::unique_ptr<AskFlow> flow);
    void closeFlow();
    // Drops the locked selection and the ask panel.
    void unlock();

    // ----- What the view draws ------------------------------------------------------------
    const std::optional<HoverSel>& ghost() const { return ghost_; }
    const std::optional<HoverSel>& locked() const { return locked_; }
    const std::optional<AskedAnswer>& answer() const { return answer_; }
    const std::optional<HoverSel>& anchor() const { return anchor_; }
    AskFlow* flow() const { return flow_.get(); }
    // 1 while the ghost shows, 0 once it is fading out.
    double ghostOpacity() const { return fading_ ? 0 : 1; }
    std::optional<HoverRect> rectOf(const HoverSel& sel) const;
    std::optional<HoverPlace::Layout> layout(const HoverSel& sel) const;

    // Fired after every change of what is drawn.
    std::function<void()> changed;

private:
    void rest(double x, double y);
    void scheduleFade();
    void hideGhost(bool animated);
    void dropFlow();
    void notify() const;

    Env env_;
    std::optional<HoverSel> ghost_, locked_, anchor_;
    std::optional<AskedAnswer> answer_;
    std::unique_ptr<AskFlow> flow_;
    Timer restTimer_, fadeTimer_, fadeOut_;
    bool fading_ = false;
    sigc::connection typedConnection_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarvish
