#pragma once
// ScreenOverlay is the slot of the one window over the screen that holds the new-button sheet
// (NewButtonSheet, in views/). The sheet sets `shown` when it comes up; any mode change of a bar
// controller away from the new-button action calls close(), and the sheet's window goes.
// Process-wide; main thread.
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
