/*
 * Keeps the levels last given to set() and paints one vertically centred bar for each, from the
 * left until the width runs out.
 */
#include "kit/views/Waveform.hpp"

#include <cmath>

#include "kit/Palette.hpp"
#include "platform/views/Colour.hpp"

namespace tarvish {

namespace {
constexpr int frameWidth = 248;
constexpr int frameHeight = 32;
constexpr double fullHeight = 30;
constexpr double minHeight = 3;
}  // namespace

double Waveform::barHeight(float level) {
    // NaN is not <= 0, so it needs the finite test; infinity gets the minimum height too.
    if (!std::isfinite(level) || level <= 0) return minHeight;
    // A level of 0.5 gives 15 points, while 0.05 gives 1.5 and is raised to 3. Levels above 1 are
    // capped only when drawn, by the frame's height.
    return std::max(minHeight, static_cast<double>(level) * fullHeight);
}

Waveform::Waveform() {
    set_content_width(frameWidth);
    set_content_height(frameHeight);
    set_valign(Gtk::Align::CENTER);
    set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        GdkRGBA top = rgba(Palette::waveTop), bottom = rgba(Palette::waveBottom);
        double x = 0;
        for (float level : levels_) {
            // Bars start 5 points apart, so 50 fit into 248: the last runs from 245 to 247.5.
            // Later levels are not drawn.
            if (x + barWidth > w) break;
            double bh = std::min<double>(barHeight(level), h);
            double y = (h - bh) / 2, r = barWidth / 2;
            auto gradient = Cairo::LinearGradient::create(0, y, 0, y + bh);
            gradient->add_color_stop_rgb(0, top.red, top.green, top.blue);
            gradient->add_color_stop_rgb(1, bottom.red, bottom.green, bottom.blue);
            cr->begin_new_sub_path();
            cr->arc(x + r, y + r, r, G_PI, 2 * G_PI);
            cr->arc(x + r, y + bh - r, r, 0, G_PI);
            cr->close_path();
            cr->set_source(gradient);
            cr->fill();
            x += barWidth + gap;
        }
    });
}

void Waveform::set(const std::vector<float>& levels) {
    if (levels == levels_) return;
    levels_ = levels;
    queue_draw();
}

}  // namespace tarvish
