#pragma once
// Background runs blocking work (processes, files of unknown size, HTTP) off the main thread
// on a small pool. Results come back with MainQueue::post to a weak reference.
#include <functional>

namespace tarvish::Background {

void run(std::function<void()> fn);

}  // namespace tarvish::Background
