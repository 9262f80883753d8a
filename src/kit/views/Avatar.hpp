#pragma once
// Avatar is Tarvish's small round face on question cards: a glossy ball in its mood's colours
// (what the call to action will do: open, run or make something) with a dark visor, two light
// eyes that blink every 4.5 s and, while `bouncing`, a float up and down (0.75 s each way). A
// change of mood cross-fades over 0.35 s; stopping the float settles it within 0.2 s. With the
// desktop's animations off it neither floats nor blinks. Measures come from AvatarGeometry.
// Main thread.
#include <gtkmm/drawingarea.h>

#include "kit/AvatarGeometry.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish {

class Avatar : public Gtk::DrawingArea {
public:
    explicit Avatar(int size = 26);
    ~Avatar() override;
    void setMood(Mood mood);
    void setBouncing(bool bouncing);
    Mood mood() const { return mood_; }
    bool bouncing() const { return bouncing_; }
    bool eyesShut() const { return blink_; }
    // How far the face is lifted now, in points.
    double lifted() const;

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
    void animate();
    bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
    void startBlinking();

    int size_;
    Mood mood_ = Mood::open;
    Mood fromMood_ = Mood::open;
    double moodChanged_ = -1;   // seconds (monotonic) when the mood last changed
    bool bouncing_ = false;
    double floatStarted_ = -1;  // when the float began
    double settleFrom_ = 0;     // the lift when the float stopped
    double settleStarted_ = -1;
    bool blink_ = false;
    guint tick_ = 0;
    Timer blinkTimer_;
    Timer reopen_;
};

}  // namespace tarvish
