/*
 * Paints the select overlay's outlines with cairo: a dashed ghost, or a locked card with its
 * optional tab, bar background and two handles. The path helpers just append shapes, so callers
 * start a new path first and then fill, stroke or clip it. ghost and locked save and restore the
 * context around their work, and locked paints from back to front, so the order of its calls
 * decides what covers what.
 */
#include "hover/views/HoverShapes.hpp"

#include <algorithm>
#include <cmath>

#include "hover/HoverLook.hpp"
#include "platform/views/Colour.hpp"

namespace tarvish::HoverShapes {

namespace {

// Opacity comes from the argument; an alpha in the parsed colour is ignored.
void colour(cairo_t* cr, const char* hex, double alpha) {
    GdkRGBA c = rgba(hex);
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, alpha);
}

// Everything but the inside of `r`: strokes clipped to it leave no line across an overlap.
void clipOutside(cairo_t* cr, const HoverRect& r, double radius) {
    // Under the even-odd rule a point inside `r` lies in two shapes and is left out, while a point
    // elsewhere in the huge rectangle lies in one and is kept. A clip can only shrink, so the
    // caller must save and restore around this.
    cairo_new_path(cr);
    cairo_rectangle(cr, -1e5, -1e5, 2e5, 2e5);
    roundedRect(cr, r, radius);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

// Strokes card and tab each clipped to the outside of the other, which leaves the outline of their
// union. The radii 7 and 9 must match those in cardPath, or outline and fill part at the corners.
void outlineStroke(cairo_t* cr, const HoverRect& card, const std::optional<HoverRect>& tab) {
    cairo_save(cr);
    if (tab) clipOutside(cr, *tab, 9);
    cairo_new_path(cr);
    roundedRect(cr, card, 7);
    cairo_stroke(cr);
    cairo_restore(cr);
    if (!tab) return;
    cairo_save(cr);
    clipOutside(cr, card, 7);
    cairo_new_path(cr);
    roundedRect(cr, *tab, 9);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// A soft shadow under the path: a few widening strokes and a fill, offset down.
void shadow(cairo_t* cr, const std::function<void()>& path, double alpha, double blur, double dy) {
    cairo_save(cr);
    cairo_translate(cr, 0, dy);
    // Stroking and filling consume the path, so it is built anew each time. A blur of 6 gives
    // widths of 12, 8 and 4, whose overlap makes the shadow darkest near the edge.
    for (int i = 3; i >= 1; --i) {
        cairo_new_path(cr);
        path();
        cairo_set_source_rgba(cr, 0, 0, 0, alpha / 6);
        cairo_set_line_width(cr, blur * i / 1.5);
        cairo_stroke(cr);
    }
    cairo_new_path(cr);
    path();
    cairo_set_source_rgba(cr, 0, 0, 0, alpha / 2);
    cairo_fill(cr);
    cairo_restore(cr);
}

void handle(cairo_t* cr, const HoverRect& r, bool knobAtTop) {
    const double mid = r.midX();
    cairo_new_path(cr);
    roundedRect(cr, {mid - 1.25, r.minY(), 2.5, r.height}, 1.25);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    // The knob overlaps the stem by 2: at the top it spans from 11 above the stem's end to 2 below
    // it, and the bottom mirrors this.
    const double d = 13, cy = knobAtTop ? r.minY() - 11 + d / 2 : r.maxY() + 11 - d / 2;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_arc(cr, mid, cy + 1, d / 2 + 0.5, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_new_path(cr);
    cairo_arc(cr, mid, cy, d / 2, 0, 2 * M_PI);
    colour(cr, HoverLook::strong, 1);
    cairo_fill(cr);
    cairo_new_path(cr);
    // Radius 5.25 with a width of 2.5 covers 4 to 6.5, so the ring ends flush with the disc.
    cairo_arc(cr, mid, cy, d / 2 - 1.25, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
}

}  // namespace

void roundedRect(cairo_t* cr, const HoverRect& r, double radius) {
    // Limited to half the shorter side, so a height of 10 turns radius 9 into 5; a negative size
    // gives 0.
    const double rad = std::max(0.0, std::min({radius, r.width / 2, r.height / 2}));
    // Keeps cairo from drawing a line from the previous shape, so several rectangles can share one
    // path.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - rad, r.minY() + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - rad, r.maxY() - rad, rad, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + rad, r.maxY() - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + rad, r.minY() + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Both shapes run the same way round, so one winding fill covers their overlap once and a
// translucent colour gets no darker there.
void cardPath(cairo_t* cr, const HoverRect& card, const std::optional<HoverRect>& tab) {
    roundedRect(cr, card, 7);
    if (tab) roundedRect(cr, *tab, 9);
}

void ghost(cairo_t* cr, const HoverRect& rect) {
    cairo_save(cr);
    cairo_new_path(cr);
    roundedRect(cr, rect, 6);
    colour(cr, HoverLook::blue, 0.04);
    cairo_fill(cr);
    // Stroked inside its edge.
    cairo_new_path(cr);
    // Half the line width inwards, with the radius reduced alike from 6 to 5.25.
    roundedRect(cr, rect.grown(-0.75), 5.25);
    colour(cr, HoverLook::blue, 1);
    cairo_set_line_width(cr, 1.5);
    const double dashes[] = {5, 4};
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 10);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void locked(cairo_t* cr, const Locked& s) {
    cairo_save(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    shadow(cr, [&] { cardPath(cr, s.card, s.tab); }, 0.35, 6, 2);
    cairo_new_path(cr);
    cardPath(cr, s.card, s.tab);
    colour(cr, HoverLook::strong, 0.38);
    cairo_fill(cr);
    colour(cr, HoverLook::blue, 1);
    cairo_set_line_width(cr, 1.5);
    outlineStroke(cr, s.card, s.tab);
    if (s.panel) {
        cairo_new_path(cr);
        roundedRect(cr, *s.panel, 9);
        colour(cr, HoverLook::panel, 0.92);
        cairo_fill(cr);
        cairo_new_path(cr);
        roundedRect(cr, s.panel->grown(-0.375), 8.6);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.1);
        cairo_set_line_width(cr, 0.75);
        cairo_stroke(cr);
    }
    // Drawn last so the handles stay on top of the card and panel.
    handle(cr, s.start, true);
    handle(cr, s.end, false);
    cairo_restore(cr);
}

}  // namespace tarvish::HoverShapes
