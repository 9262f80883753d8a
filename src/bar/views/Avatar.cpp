/*
 * Draws a filled disc in the mood's colour with two eyes and a smile. The measures are fractions
 * of the radius, so the face scales with the widget, and a mood change queues a redraw that picks
 * up the new colour.
 */
#include "bar/views/Avatar.hpp"

#include "platform/views/Colour.hpp"

namespace tarvish {

namespace {
const char* moodColour(Mood m) {
    switch (m) {
        case Mood::run: return "#3FB67B";
        case Mood::make: return "#A77BFF";
        case Mood::open: break;
    }
    return "#5B8CFF";
}
}  // namespace

Avatar::Avatar(int size) {
    set_content_width(size);
    set_content_height(size);
    set_valign(Gtk::Align::CENTER);
    set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        double r = std::min(w, h) / 2.0, cx = w / 2.0, cy = h / 2.0;
        GdkRGBA c = rgba(moodColour(mood_));
        cr->arc(cx, cy, r, 0, 2 * G_PI);
        cr->set_source_rgba(c.red, c.green, c.blue, 1);
        cr->fill();
        cr->set_source_rgba(1, 1, 1, 0.95);
        cr->arc(cx - r * 0.32, cy - r * 0.12, r * 0.12, 0, 2 * G_PI);
        cr->fill();
        cr->arc(cx + r * 0.32, cy - r * 0.12, r * 0.12, 0, 2 * G_PI);
        cr->fill();
        cr->set_line_width(std::max(1.0, r * 0.12));
        cr->set_line_cap(Cairo::Context::LineCap::ROUND);
        // Cairo's y axis points down, so angles from 0.2 to 0.8 pi trace the lower part of the
        // circle, a smile. At size 26 the radius is 13 and the mouth's about 5.5.
        cr->arc(cx, cy + r * 0.05, r * 0.42, 0.2 * G_PI, 0.8 * G_PI);
        cr->stroke();
    });
}

void Avatar::setMood(Mood mood) {
    if (mood == mood_) return;
    mood_ = mood;
    queue_draw();
}

}  // namespace tarvish
