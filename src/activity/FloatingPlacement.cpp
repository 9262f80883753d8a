#include "activity/FloatingPlacement.hpp"

#include <algorithm>

namespace tarvish::FloatingPlacement {

ScreenPoint place(const ScreenRect& a, const std::optional<ScreenRect>& visible) {
    // The panel's bottom edge sits `gap` above the anchor's top edge, right edges in line.
    double x = a.maxX() - panelWidth;
    double y = a.y - gap - panelHeight;
    if (!visible) return {x, y};
    const ScreenRect& v = *visible;
    x = std::max(x, v.x + gap);
    // The right edge wins when the screen is narrower than the panel and both gaps.
    x = std::min(x, v.maxX() - panelWidth - gap);
    // No room above: under the anchor, but never past the bottom of the visible part.
    if (y < v.y) y = std::min(v.maxY() - panelHeight, a.maxY() + gap);
    return {x, y};
}

}  // namespace tarvish::FloatingPlacement
