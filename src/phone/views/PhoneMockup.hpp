#pragma once
// PhoneMockup is a drawn phone showing its lock screen with one sample to-do from the computer,
// so that the pairing window can show what the phone app does before the user installs it.
// Every text, colour and size is fixed and nothing in it reacts to the link, the clock or the
// user's data: it is the same picture every time it is drawn.
//
// The phone is drawn with Cairo and Pango alone (no widgets inside it), with its own font
// settings, so the same drawing goes into the widget and into an image surface with no display.
// The widget adds the phone's shadow as a CSS box-shadow around its rounded case. Main thread
// for the widget; draw(), layout() and image() on any thread.
#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gtkmm/drawingarea.h>

namespace tarvish {

class PhoneMockup : public Gtk::DrawingArea {
public:
    PhoneMockup();

    // The phone's frame in points.
    static constexpr int width = 300, height = 610;

    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        double right() const { return x + width; }
        double bottom() const { return y + height; }
    };

    // Where the parts lie, in points from the phone's top-left corner.
    struct Layout {
        Rect screen;    // inside the case
        Rect island;    // the camera island
        Rect date, time;
        Rect card;      // the to-do card's rounded back
        Rect content;   // the card's content, inside its padding
        Rect dot, project, question, command;
        Rect cancel, ship;
    };
    static Layout layout();

    // Draws the phone at 300 × 610 points from the context's origin.
    static void draw(const Cairo::RefPtr<Cairo::Context>& cr);

    // The phone alone on a transparent image of `scale` pixels per point.
    static Cairo::RefPtr<Cairo::ImageSurface> image(double scale = 1);
};

}  // namespace tarvish
