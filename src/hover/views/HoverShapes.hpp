#pragma once
// HoverShapes draws the select overlay's outlines with Cairo, at absolute positions in the
// overlay's coordinates: the ghost (a dashed outline of the block under the resting pointer) and
// the locked selection (a filled card whose outline runs out into a tab around the bar, the
// tinted panel behind the bar, and a drag handle at each end). Stateless. Main thread.
#include <cairo.h>

#include <optional>

#include "hover/HoverGeo.hpp"

namespace tarvish::HoverShapes {

void ghost(cairo_t* cr, const HoverRect& rect);

struct Locked {
    HoverRect card;
    std::optional<HoverRect> tab;    // absent when the bar stands detached
    std::optional<HoverRect> panel;  // absent when the bar stands detached
    HoverRect start, end;            // the handle bars
    bool operator==(const Locked&) const = default;
};
void locked(cairo_t* cr, const Locked& shape);

// The card and its tab as one path (both wound the same way, so a non-zero fill is their union).
void cardPath(cairo_t* cr, const HoverRect& card, const std::optional<HoverRect>& tab);
void roundedRect(cairo_t* cr, const HoverRect& r, double radius);

}  // namespace tarvish::HoverShapes
