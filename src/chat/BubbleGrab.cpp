/*
 * Two timers and a click drive each bubble's look: entering starts the wait that raises the
 * outline, leaving starts the wait that lowers it, and a click on a raised outline writes this
 * bubble's id into the shared selection. The outline and ask-panel flags belong to one grab, while
 * the selection is held jointly through locked_. Changes to all three come out as lookChanged. Bar
 * buttons are either settled in press or passed to act_.
 */
#include "chat/BubbleGrab.hpp"

#include "platform/Trace.hpp"

namespace tarvish {

BubbleGrab::BubbleGrab(std::string id, std::shared_ptr<Locked> locked, std::optional<Preview> preview,
                       std::function<void(const HoverAction&)> act, std::function<bool()> buttonHeld)
    : id_(std::move(id)), locked_(std::move(locked)), preview_(std::move(preview)), act_(std::move(act)),
      buttonHeld_(std::move(buttonHeld)) {
    auto changed = [this](const auto&) { lookChanged.emit(); };
    connections_.push_back(ghost_.changed().connect(changed));
    connections_.push_back(askOpen_.changed().connect(changed));
    connections_.push_back(locked_->changed().connect([this](const std::optional<std::string>& now) {
        // Another bubble took the selection: this one's ask panel closes with it.
        if (now != id_) askOpen_.set(false);
        lookChanged.emit();
    }));
}

// The shared selection can outlive this grab and its callback holds a bare pointer to it, so the
// connections must end here.
BubbleGrab::~BubbleGrab() {
    timer_.cancel();
    for (auto& c : connections_) c.disconnect();
}

// A preview marked locked counts as selected whatever the shared selection holds.
bool BubbleGrab::selected() const { return locked_->get() == id_ || (preview_ && preview_->locked); }

bool BubbleGrab::resting() const { return !selected() && (preview_ || ghost_.get()); }

void BubbleGrab::entered() {
    timer_.cancel();
    trace("bubble grab: pointer in " + id12());
    // The timer is a member: it ends with the grab, so it may hold the grab itself.
    timer_ = MainQueue::after(restDelay, [this] {
        // Asked when the timer fires, not on entry, so a drag begun during the wait counts too.
        // After a skip the outline needs a new entry.
        if (buttonHeld_ && buttonHeld_()) {
            trace("bubble grab: rested " + id12() + " outline=skipped (button held)");
            return;
        }
        trace("bubble grab: rested " + id12() + " outline=shown");
        ghost_.set(true);
    });
}

void BubbleGrab::left() {
    // This also drops a wait still running: a pointer that crosses in 0.4 s raises nothing. Coming
    // back within the fade time cancels the fade in entered, and the outline stays.
    timer_.cancel();
    if (!ghost_.get()) return;
    timer_ = MainQueue::after(fadeDelay, [this] { ghost_.set(false); });
}

void BubbleGrab::clicked() {
    const bool already = locked_->get() == id_;
    trace("bubble grab: tap " + id12() + " outline=" + (ghost_.get() ? "true" : "false") +
          " alreadySelected=" + (already ? "true" : "false"));
    if (!ghost_.get() || already) return;
    // The selection is set before the outline goes, so no look in between has neither.
    locked_->set(id_);
    ghost_.set(false);
}

void BubbleGrab::outlineClicked() {
    trace("bubble grab: tap " + id12() + " on the outline");
    locked_->set(id_);
    ghost_.set(false);
}

void BubbleGrab::press(const HoverAction& action) {
    switch (action.kind) {
        case HoverAction::Kind::askOpen: askOpen_.set(!askOpen_.get()); return;
        case HoverAction::Kind::close:
            askOpen_.set(false);
            locked_->set(std::nullopt);
            return;
        case HoverAction::Kind::ask:
            // The panel's choice: it closes, then the ask goes to the handler.
            askOpen_.set(false);
            if (act_) act_(action);
            return;
        default:
            if (act_) act_(action);
            return;
    }
}

}  // namespace tarvish
