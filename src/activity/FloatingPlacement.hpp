#pragma once
// Where the floating Activity panel goes beside the bar of a Claude in an outside terminal:
// above the bar with its right edge on the bar's right edge, kept 6 inside the visible part of
// the screen; when there is no room above, 6 under the bar, but never below the visible part.
// Screen coordinates with y growing downward (X11). Pure; any thread.
#include <optional>

namespace tarvish {

struct ScreenRect {
    double x = 0, y = 0, width = 0, height = 0;
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool operator==(const ScreenRect&) const = default;
};

struct ScreenPoint {
    double x = 0, y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

namespace FloatingPlacement {

constexpr double panelWidth = 380;
constexpr double panelHeight = 460;
constexpr double gap = 6;

// The panel's top-left corner for an anchor frame and the visible frame of its screen; without a
// screen the anchor alone places it.
ScreenPoint place(const ScreenRect& anchor, const std::optional<ScreenRect>& visible);

}  // namespace FloatingPlacement
}  // namespace tarvish
