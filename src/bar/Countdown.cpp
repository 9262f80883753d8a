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

// Shows N, N - 1, ..., 1 a second each and ends N seconds after the start; a countdown of one
// second or less ends after one second.
void Countdown::tick() {
    if (paused_ || !done_) return;
    if (secondsLeft.get() >= 2) {
        secondsLeft.set(secondsLeft.get() - 1);
        return;
    }
    timer_.cancel();
    secondsLeft.set(0);
    if (auto done = std::move(done_)) done();
}

std::string Countdown::number() const { return std::to_string(secondsLeft.get()); }

std::string Countdown::text() const { return "Goes away in " + std::to_string(secondsLeft.get()) + " seconds"; }

}  // namespace tarvish
