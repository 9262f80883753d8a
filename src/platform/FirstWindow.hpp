#pragma once
// FirstWindow holds start-up work that can wait until the application's first window is on
// screen (the network asks: the update check, the catalog fetch), so that it neither delays the
// window nor opens the libraries it needs before the window is mapped. The window host holds
// the gate before it shows anything and opens it once the first window has drawn; without a
// host (headless runs, the checks, unit tests) nothing holds it and the work runs at once.
// Main thread only.
#include <functional>

namespace tarvish::FirstWindow {

// The host is about to show a window: work handed to afterShown() waits for shown().
void hold();

// The first window has drawn (or the host shows none): what waited runs now, in the order it
// was handed, and later work runs at once. Once only; later calls do nothing.
void shown();

// Runs `work` now when nothing holds the gate, else once the first window is shown.
void afterShown(std::function<void()> work);

// Whether work is waiting for the first window.
bool holding();

// Tests: back to nothing held and nothing waiting.
void reset();

}  // namespace tarvish::FirstWindow
