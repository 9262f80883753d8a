/*
 * Gives every caller the same overlay, constructed on first use.
 */
#include "sessions/ScreenOverlay.hpp"

namespace tarvish {

ScreenOverlay& ScreenOverlay::shared() {
    static ScreenOverlay instance;
    return instance;
}

}  // namespace tarvish
