#include "setup/views/CardArt.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/views/CairoShapes.hpp"

namespace tarvish::CardArt {
namespace {

struct Colour {
    double r, g, b;
};

constexpr Colour hex(unsigned v) { return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0}; }

// Each drawing's own accent, and the page colours they share.
constexpr Colour websiteAccent = hex(0x5B8CFF);
constexpr Colour shopAccent = hex(0xE0A36B);
constexpr Colour appAccent = hex(0x7FB58A);
constexpr Colour window = hex(0x2A2C31);
constexpr Colour bar = hex(0x34373E);
constexpr Colour line = hex(0x4A4E57);
constexpr Colour faint = hex(0x3C4048);
constexpr Colour light = hex(0xE8EAF0);

void set(const Cairo::RefPtr<Cairo::Context>& cr, Colour c, double alpha = 1) { cr->set_source_rgba(c.r, c.g, c.b, alpha); }

void box(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r, Colour c, double alpha = 1) {
    roundedRectPath(cr, x, y, w, h, r);
    set(cr, c, alpha);
    cr->fill();
}

// The backdrop: the accent fading into the dark of the sheet, from the top left.
void backdrop(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, Colour accent) {
    auto g = Cairo::LinearGradient::create(0, 0, w, h);
    g->add_color_stop_rgba(0, accent.r, accent.g, accent.b, 0.55);
    g->add_color_stop_rgba(1, 0.09, 0.10, 0.12, 1);
    cr->set_source(g);
    cr->paint();
}

// A window in the middle of the picture with its title bar and three dots; the area inside it.
struct Area {
    double x, y, w, h;
};
Area frame(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
    const double fx = w * 0.1, fy = h * 0.14, fw = w * 0.8, fh = h * 0.86;
    box(cr, fx, fy, fw, fh, h * 0.05, window);
    const double barHeight = h * 0.09;
    roundedRectPath(cr, fx, fy, fw, barHeight + h * 0.05, h * 0.05);
    set(cr, bar);
    cr->fill();
    const Colour dots[] = {hex(0xFF5F57), hex(0xFEBC2E), hex(0x28C840)};
    for (int i = 0; i < 3; ++i) {
        set(cr, dots[i]);
        cr->arc(fx + h * 0.06 + i * h * 0.05, fy + barHeight / 2, h * 0.016, 0, 2 * M_PI);
        cr->fill();
    }
    return {fx, fy + barHeight, fw, fh - barHeight};
}

void website(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
    backdrop(cr, w, h, websiteAccent);
    const Area a = frame(cr, w, h);
    const double pad = a.w * 0.06;
    // Navigation: a logo and three links.
    box(cr, a.x + pad, a.y + pad * 0.8, a.w * 0.12, a.h * 0.06, 3, websiteAccent);
    for (int i = 0; i < 3; ++i) box(cr, a.x + a.w * (0.58 + i * 0.12), a.y + pad * 0.85, a.w * 0.08, a.h * 0.04, 2, line);
    // The headline, its line under it and a button; a picture beside them.
    box(cr, a.x + pad, a.y + a.h * 0.3, a.w * 0.42, a.h * 0.09, 3, light, 0.9);
    box(cr, a.x + pad, a.y + a.h * 0.44, a.w * 0.34, a.h * 0.05, 2, line);
    box(cr, a.x + pad, a.y + a.h * 0.53, a.w * 0.28, a.h * 0.05, 2, line);
    box(cr, a.x + pad, a.y + a.h * 0.66, a.w * 0.16, a.h * 0.09, a.h * 0.045, websiteAccent);
    const double px = a.x + a.w * 0.58, py = a.y + a.h * 0.26, pw = a.w * 0.36, ph = a.h * 0.52;
    box(cr, px, py, pw, ph, 6, faint);
    set(cr, websiteAccent, 0.8);
    cr->move_to(px + pw * 0.1, py + ph * 0.85);
    cr->line_to(px + pw * 0.4, py + ph * 0.45);
    cr->line_to(px + pw * 0.6, py + ph * 0.7);
    cr->line_to(px + pw * 0.72, py + ph * 0.55);
    cr->line_to(px + pw * 0.9, py + ph * 0.85);
    cr->close_path();
    cr->fill();
    set(cr, light, 0.85);
    cr->arc(px + pw * 0.76, py + ph * 0.28, ph * 0.09, 0, 2 * M_PI);
    cr->fill();
}

void shop(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
    backdrop(cr, w, h, shopAccent);
    const Area a = frame(cr, w, h);
    const double pad = a.w * 0.06;
    box(cr, a.x + pad, a.y + pad * 0.8, a.w * 0.2, a.h * 0.06, 3, light, 0.9);
    // The cart with its count.
    box(cr, a.x + a.w - pad - a.w * 0.1, a.y + pad * 0.7, a.w * 0.1, a.h * 0.08, a.h * 0.04, shopAccent);
    // Three products: a picture, a name, a price.
    const Colour goods[] = {hex(0xC98B5B), hex(0x8FA7C9), hex(0xB7C98F)};
    const double gap = a.w * 0.04, cw = (a.w - 2 * pad - 2 * gap) / 3, top = a.y + a.h * 0.24;
    for (int i = 0; i < 3; ++i) {
        const double cx = a.x + pad + i * (cw + gap);
        box(cr, cx, top, cw, a.h * 0.68, 6, faint);
        box(cr, cx + cw * 0.1, top + cw * 0.1, cw * 0.8, a.h * 0.34, 5, goods[i], 0.9);
        box(cr, cx + cw * 0.1, top + a.h * 0.46, cw * 0.6, a.h * 0.05, 2, line);
        box(cr, cx + cw * 0.1, top + a.h * 0.56, cw * 0.3, a.h * 0.06, 2, shopAccent);
    }
}

void app(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
    backdrop(cr, w, h, appAccent);
    const Area a = frame(cr, w, h);
    // A sidebar of entries, the first one chosen.
    const double side = a.w * 0.24;
    set(cr, bar, 0.6);
    cr->rectangle(a.x, a.y, side, a.h - a.h * 0.06);
    cr->fill();
    for (int i = 0; i < 4; ++i)
        box(cr, a.x + side * 0.14, a.y + a.h * (0.1 + i * 0.16), side * 0.72, a.h * 0.08, 3, i == 0 ? appAccent : line);
    // Two figures and a chart.
    const double cx = a.x + side + a.w * 0.05, cw = a.w - side - a.w * 0.1;
    for (int i = 0; i < 2; ++i) {
        box(cr, cx + i * (cw * 0.52), a.y + a.h * 0.1, cw * 0.46, a.h * 0.22, 5, faint);
        box(cr, cx + i * (cw * 0.52) + cw * 0.05, a.y + a.h * 0.15, cw * 0.18, a.h * 0.1, 2, light, 0.85);
    }
    const double chartTop = a.y + a.h * 0.4, chartHeight = a.h * 0.44;
    box(cr, cx, chartTop, cw, chartHeight, 5, faint);
    const double heights[] = {0.35, 0.55, 0.45, 0.7, 0.6, 0.85};
    const double slot = cw / 6;
    for (int i = 0; i < 6; ++i) {
        const double bh = chartHeight * 0.8 * heights[i];
        box(cr, cx + i * slot + slot * 0.25, chartTop + chartHeight * 0.9 - bh, slot * 0.5, bh, 2, appAccent, 0.5 + 0.08 * i);
    }
}

// Any other card: blocks of a page in a colour worked out from its id, the same each time.
void other(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, const std::string& id) {
    const auto hash = std::hash<std::string>{}(id);
    const double hue = static_cast<double>(hash % 360) / 360.0;
    auto channel = [hue](double shift) { return 0.45 + 0.35 * std::cos(2 * M_PI * (hue + shift)); };
    const Colour accent{channel(0), channel(1.0 / 3), channel(2.0 / 3)};
    backdrop(cr, w, h, accent);
    const Area a = frame(cr, w, h);
    const double pad = a.w * 0.07;
    box(cr, a.x + pad, a.y + a.h * 0.12, a.w * 0.5, a.h * 0.1, 3, light, 0.9);
    for (int i = 0; i < 3; ++i) box(cr, a.x + pad, a.y + a.h * (0.32 + i * 0.1), a.w * (0.7 - 0.12 * i), a.h * 0.05, 2, line);
    box(cr, a.x + pad, a.y + a.h * 0.66, a.w * 0.86, a.h * 0.2, 5, accent, 0.6);
}

}  // namespace

void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height, const std::string& cardId) {
    const double w = width, h = height;
    if (w <= 0 || h <= 0) return;
    cr->save();
    if (cardId == "website") website(cr, w, h);
    else if (cardId == "shop") shop(cr, w, h);
    else if (cardId == "app") app(cr, w, h);
    else other(cr, w, h, cardId);
    cr->restore();
}

}  // namespace tarvish::CardArt
