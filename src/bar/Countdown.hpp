#pragma once
// Countdown counts an offer's seconds down once a second and calls `done` once when it reaches
// zero. It pauses while the latest hover notice of its scope says the pointer is over the bar,
// and runs on when one says it left. The view shows text(). Owned by its view; main thread.
#include <sigc++/sigc++.h>

#include <functional>
#include <string>

#include "platform/MainQueue.hpp"
#include "platform/Published.hpp"

namespace tarvish {

class Countdown : public sigc::trackable {
public:
    Countdown(int seconds, std::string scope, std::function<void()> done);
    ~Countdown();
    Countdown(const Countdown&) = delete;
    Countdown& operator=(const Countdown&) = delete;

    Published<int> secondsLeft;
    bool paused() const { return paused_; }
    // "Goes away in <n> seconds".
    std::string text() const;

private:
    void tick();

    std::string scope_;
    std::function<void()> done_;
    bool paused_ = false;
    Timer timer_;
    sigc::connection hover_;
};

}  // namespace tarvish
