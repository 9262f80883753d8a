#include "hover/HoverState.hpp"

#include <cmath>

#include "platform/KeyMonitor.hpp"

namespace tarvish {

HoverState::HoverState(Env env) : env_(std::move(env)) {
    typedConnection_ = KeyMonitor::typed().connect([this] { typed(); });
}

HoverState::~HoverState() {
    *alive_ = false;
    typedConnection_.disconnect();
}

void HoverState::notify() const {
    if (changed) changed();
}

std::optional<HoverRect> HoverState::rectOf(const HoverSel& sel) const {
    return HoverGeo::rect(sel, env_.rows(), env_.top(), env_.cell());
}

std::optional<HoverPlace::Layout> HoverState::layout(const HoverSel& sel) const {
    const auto rows = env_.rows();
    const int top = env_.top();
    const HoverCell cell = env_.cell();
    auto r = HoverGeo::rect(sel, rows, top, cell);
    if (!r) return std::nullopt;
    const bool open = env_.openable && env_.openable(sel);
    return HoverPlace::layout(*r, rows, sel.sr - top, sel.er - top, cell, env_.bounds(), env_.sizes(open));
}

// ----- Pointer -------------------------------------------------------------------------------

void HoverState::moved(double x, double y) {
    restTimer_.cancel();
    const HoverSize b = env_.bounds();
    if (x < 0 || y < 0 || x > b.width || y > b.height || env_.blocked(x, y) || flow_) {
        scheduleFade();
        return;
    }
    if (ghost_) {
        if (auto r = rectOf(*ghost_); r && r->grown(3).contains(x, y)) {
            fadeTimer_.cancel();
            return;
        }
        scheduleFade();
    }
    std::weak_ptr<bool> alive = alive_;
    restTimer_ = MainQueue::after(restDelay, [this, alive, x, y] {
        if (alive.lock()) rest(x, y);
    });
}

void HoverState::left() {
    restTimer_.cancel();
    scheduleFade();
}

void HoverState::typed() {
    restTimer_.cancel();
    hideGhost(false);
}

void HoverState::scheduleFade() {
    if (!ghost_ || fadeTimer_.active()) return;
    std::weak_ptr<bool> alive = alive_;
    fadeTimer_ = MainQueue::after(fadeDelay, [this, alive] {
        if (alive.lock()) hideGhost(true);
    });
}

void HoverState::hideGhost(bool animated) {
    fadeTimer_.cancel();
    if (!ghost_) return;
    if (!animated) {
        fadeOut_.cancel();
        fading_ = false;
        ghost_.reset();
        notify();
        return;
    }
    fading_ = true;
    notify();
    std::weak_ptr<bool> alive = alive_;
    fadeOut_ = MainQueue::after(fadeTime, [this, alive] {
        // A ghost shown meanwhile set the opacity back to 1 and stays.
        if (!alive.lock() || !fading_) return;
        ghost_.reset();
        fading_ = false;
        notify();
    });
}

void HoverState::rest(double x, double y) {
    if (!env_.keyWindow()) return;
    if (env_.buttonHeld && env_.buttonHeld()) return;
    if (env_.terminalSelection && env_.terminalSelection()) return;
    // Exactly 1.2 s is not enough (the margin keeps sums of timer delays from rounding past it).
    if (!(MainQueue::now() - KeyMonitor::lastKey() > quietAfterKey + 1e-9)) return;
    if (env_.blocked(x, y)) return;
    const HoverCell cell = env_.cell();
    if (!(cell.width > 0) || !(cell.height > 0)) return;
    const int row = static_cast<int>(std::trunc(y / cell.height));
    const int col = static_cast<int>(std::trunc(x / cell.width));
    const auto rows = env_.rows();
    if (row < 0 || row >= static_cast<int>(rows.size())) {
        hideGhost(true);
        return;
    }
    auto block = env_.findBlock(rows, row, col);
    if (!block) {
        hideGhost(true);
        return;
    }
    const HoverSel sel = HoverSel::fromBlock(*block, env_.top(), env_.columns());
    auto r = HoverGeo::rect(sel, rows, env_.top(), cell);
    if (!r || !r->grown(2).contains(x, y)) {
        hideGhost(true);
        return;
    }
    if (locked_ && locked_->sameRange(sel)) return;
    fadeTimer_.cancel();
    fadeOut_.cancel();
    fading_ = false;
    ghost_ = sel;
    notify();
}

// ----- Clicks and handles --------------------------------------------------------------------

bool HoverState::takeClick(double x, double y, int clicks) {
    if (clicks == 1 && !flow_ && ghost_) {
        if (auto r = rectOf(*ghost_); r && r->contains(x, y)) {
            locked_ = ghost_;
            ghost_.reset();
            fadeTimer_.cancel();
            fadeOut_.cancel();
            fading_ = false;
            notify();
            return true;
        }
    }
    if (!locked_) return false;
    if (clicks == 1)
        if (auto l = layout(*locked_); l && l->card.contains(x, y)) return true;
    unlock();
    return false;
}

void HoverState::dragHandle(bool start, double x, double y) {
    if (!locked_) return;
    const auto rows = env_.rows();
    const int top = env_.top();
    auto out = HoverGeo::drag(*locked_, start, x, y, top, static_cast<int>(rows.size()), env_.cell(), env_.columns(),
                              [&](int first, int sc, int last, int ec) { return env_.rangeText(rows, first, sc, last, ec); });
    if (!out) return;
    locked_ = std::move(out);
    notify();
}

void HoverState::clear() {
    restTimer_.cancel();
    fadeTimer_.cancel();
    fadeOut_.cancel();
    fading_ = false;
    ghost_.reset();
    locked_.reset();
    dropFlow();
    notify();
}

void HoverState::unlock() {
    locked_.reset();
    dropFlow();
    notify();
}

void HoverState::dropFlow() {
    // The panel may be closing from inside one of its own callbacks: it goes once they returned.
    if (!flow_) return;
    std::shared_ptr<AskFlow> gone(std::move(flow_));
    MainQueue::post([gone] {});
}

// ----- Answers and the ask panel -------------------------------------------------------------

void HoverState::show(const AskedAnswer& a) {
    const bool bubbles = env_.bubbles && env_.bubbles();
    if (bubbles && env_.chatShown && env_.chatShown()) return;
    if (a.pending && !bubbles) return;
    if (answer_ && answer_->id != a.id) return;
    answer_ = a;
    notify();
}

void HoverState::dropAnswer() {
    answer_.reset();
    anchor_.reset();
    notify();
}

void HoverState::openFlow(std::unique_ptr<AskFlow> flow) {
    dropFlow();
    flow_ = std::move(flow);
    notify();
}

void HoverState::closeFlow() {
    dropFlow();
    notify();
}

}  // namespace tarvish
