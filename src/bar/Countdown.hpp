#pragma once
// Countdown counts an offer's seconds down once a second (N, N - 1, ..., 1) and calls `done`
// once N seconds after it started (after one second for N of 0 or 1). It pauses while the latest hover notice of its scope says the pointer is over the bar,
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
    // The bare number shown.
    std::string number() const;
    // "Goes away in <n> seconds": the number's accessible label.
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
