#include "bar/Countdown.hpp"

#include "bar/HoverNotice.hpp"

namespace tarvish {

Countdown::Countdown(int seconds, std::string scope, std::function<void()> done)
    : secondsLeft(seconds), scope_(std::move(scope)), done_(std::move(done)) {
    hover_ = HoverNotice::signal().connect([this](bool hovering, const std::string& scope) {
        if (scope == scope_) paused_ = hovering;
    });
    // The timer belongs to this object and is cancelled with it, so `this` cannot dangle.
    timer_ = MainQueue::every(1.0, [this] { tick(); });
}

Countdown::~Countdown() { hover_.disconnect(); }

void Countdown::tick() {
    if (paused_ || secondsLeft.get() <= 0) return;
    secondsLeft.set(secondsLeft.get() - 1);
    if (secondsLeft.get() > 0) return;
    timer_.cancel();
    if (auto done = std::move(done_)) done();
}

std::string Countdown::text() const { return "Goes away in " + std::to_string(secondsLeft.get()) + " seconds"; }

}  // namespace tarvish
