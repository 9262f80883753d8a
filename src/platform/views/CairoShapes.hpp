#pragma once
// Paths the hand-drawn views share. Main thread (GTK), or any thread drawing into its own surface.
#include <cairomm/context.h>

#include <algorithm>
#include <cmath>

namespace tarvish {

// A rounded rectangle as a new sub-path. The radius is held between 0 and half the shorter side,
// so small or inset shapes never get arcs that cross (or a negative radius, which Cairo refuses).
inline void roundedRectPath(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h,
                            double r) {
    r = std::max(0.0, std::min({r, w / 2, h / 2}));
    cr->begin_new_sub_path();
    cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
    cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
    cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
    cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
}

}  // namespace tarvish
