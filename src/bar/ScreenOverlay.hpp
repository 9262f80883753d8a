#pragma once
// ScreenOverlay is the one borderless window over the screen that shows an open action's card
// (and the new-button form). The bar views put it up and take it down as `shown` says; a mode
// change of any bar controller orders it out and forgets it. Process-wide; main thread.
#include "platform/Published.hpp"

namespace tarvish {

class ScreenOverlay {
public:
    static ScreenOverlay& shared();

    // The window is up. Only the views set it true.
    Published<bool> shown{false};

    // Orders the window out and forgets it; nothing when none is shown.
    void close() { shown.set(false); }
};

}  // namespace tarvish
