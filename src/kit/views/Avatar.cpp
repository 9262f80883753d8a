/*
 * Draws the avatar with Cairo and moves it by time stamps: setters record when a change began, and
 * each frame works out the lift and the fade from the clock. The frame callback runs only while
 * something moves and the widget is mapped, and it ends itself afterwards. Blinking runs apart
 * from it on timers that start at map and stop at unmap. With GTK's animations switched off, the
 * avatar is drawn at rest.
 */
#include "kit/views/Avatar.hpp"

#include <gdkmm/frameclock.h>
#include <gtkmm/settings.h>

#include <algorithm>
#include <cmath>

#include "kit/AvatarGeometry.hpp"
#include "platform/views/Colour.hpp"

namespace tarvish {

namespace {

constexpr double floatLeg = 0.75;    // seconds up, and as long down
constexpr double settleTime = 0.2;
constexpr double moodFade = 0.35;
constexpr double blinkEvery = 4.5;
constexpr double blinkShut = 0.14;

// Seconds from a monotonic clock, so changing the system time cannot disturb a running animation.
double now() { return g_get_monotonic_time() / 1e6; }

// Asked anew each time, so a changed setting is noticed; missing settings count as animations on.
bool animations() {
    auto settings = Gtk::Settings::get_default();
    return !settings || settings->property_gtk_enable_animations().get_value();
}

double easeInOut(double p) { return p < 0.5 ? 2 * p * p : 1 - std::pow(-2 * p + 2, 2) / 2; }
double easeOut(double p) { return 1 - (1 - p) * (1 - p); }

// The radius is half the shorter side. In a box wider than tall both arcs are centred at
// mid-height, and closing the path joins them with straight edges. The new sub-path avoids a line
// from an earlier point.
void capsule(const Cairo::RefPtr<Cairo::Context>& cr, const AvatarGeometry::Box& b) {
    const double r = std::min(b.width, b.height) / 2;
    cr->begin_new_sub_path();
    cr->arc(b.x + b.width - r, b.y + r, r, -M_PI / 2, M_PI / 2);
    cr->arc(b.x + r, b.y + b.height - r, r, M_PI / 2, 3 * M_PI / 2);
    cr->close_path();
}

void face(const Cairo::RefPtr<Cairo::Context>& cr, const AvatarGeometry& g, Mood mood, double alpha) {
    MoodColours c = moodColours(mood);
    auto gradient = Cairo::RadialGradient::create(g.gradientX, g.gradientY, 0, g.gradientX, g.gradientY, g.gradientRadius);
    int stop = 0;
    for (const char* hex : {c.light, c.middle, c.dark}) {
        // The three colours land at stops 0, 0.5 and 1.
        GdkRGBA rgb = rgba(hex);
        gradient->add_color_stop_rgba(stop++ / 2.0, rgb.red, rgb.green, rgb.blue, alpha);
    }
    cr->arc(g.face.x + g.face.width / 2, g.face.y + g.face.height / 2, g.face.width / 2, 0, 2 * M_PI);
    cr->set_source(gradient);
    cr->fill();
}

}  // namespace

Avatar::Avatar(int size) : size_(size) {
    // Rounded up so the frame fits in whole pixels: size 30 gives 34.5, hence 35. draw() centres
    // the remainder.
    const int frame = static_cast<int>(std::ceil(AvatarGeometry::of(size, false).frame));
    set_content_width(frame);
    set_content_height(frame);
    set_valign(Gtk::Align::CENTER);
    // Decorative: the question beside it says everything.
    gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    set_draw_func(sigc::mem_fun(*this, &Avatar::draw));
    signal_map().connect([this] {
        startBlinking();
        // Picks up a float or fade that was set before mapping, when animate() refused to start.
        animate();
    });
    signal_unmap().connect([this] {
        blinkTimer_.cancel();
        reopen_.cancel();
        // With the reopening timer cancelled, nothing else would open the eyes before the next
        // blink.
        blink_ = false;
        if (tick_) remove_tick_callback(tick_);
        tick_ = 0;
    });
}

Avatar::~Avatar() {
    if (tick_) remove_tick_callback(tick_);
}

void Avatar::setMood(Mood mood) {
    if (mood == mood_) return;
    fromMood_ = mood_;
    mood_ = mood;
    moodChanged_ = now();
    animate();
    queue_draw();
}

void Avatar::setBouncing(bool bouncing) {
    if (bouncing == bouncing_) return;
    if (!bouncing) {
        // Has to be read while bouncing_ is still true, since lifted() then returns the float's
        // current height, from which the settling starts.
        settleFrom_ = lifted();
        settleStarted_ = now();
    } else {
        floatStarted_ = now();
    }
    bouncing_ = bouncing;
    animate();
    queue_draw();
}

// The current rise, at most the geometry's lift. A negative start stamp means that movement has
// not begun.
double Avatar::lifted() const {
    if (!animations()) return 0;
    const double lift = AvatarGeometry::of(size_, false).lift;
    const double t = now();
    if (bouncing_) {
        if (floatStarted_ < 0) return 0;
        const double phase = std::fmod(t - floatStarted_, 2 * floatLeg) / floatLeg;  // 0..2
        // The second leg mirrors the first. At 1.125 s the phase is 1.5, folded back to 0.5, which
        // eases to half the lift.
        return lift * easeInOut(phase < 1 ? phase : 2 - phase);
    }
    if (settleStarted_ < 0) return 0;
    const double p = (t - settleStarted_) / settleTime;
    // Halfway through settling, easeOut gives 0.75, so a quarter of the starting height is left.
    return p >= 1 ? 0 : settleFrom_ * (1 - easeOut(p));
}

void Avatar::startBlinking() {
    if (!animations()) return;
    blinkTimer_ = MainQueue::every(blinkEvery, [this] {
        blink_ = true;
        queue_draw();
        reopen_ = MainQueue::after(blinkShut, [this] {
            blink_ = false;
            queue_draw();
        });
    });
}

// Runs the frame clock while something moves: the float, its settling, or a mood's fade.
void Avatar::animate() {
    // One callback at a time: a second would overwrite tick_, and the first could no longer be
    // removed. This also lets callers ask freely.
    if (tick_ || !get_mapped() || !animations()) return;
    tick_ = add_tick_callback(sigc::mem_fun(*this, &Avatar::onTick));
}

bool Avatar::onTick(const Glib::RefPtr<Gdk::FrameClock>&) {
    // Queued before the check for the end, so that the final resting state is drawn as well.
    queue_draw();
    const double t = now();
    const bool fading = moodChanged_ >= 0 && t - moodChanged_ < moodFade;
    const bool settling = !bouncing_ && settleStarted_ >= 0 && t - settleStarted_ < settleTime;
    if (bouncing_ || fading || settling) return true;
    // Returning false removes the callback, so its id must be forgotten here or the unmap handler
    // and destructor would remove it again.
    tick_ = 0;
    return false;
}

void Avatar::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    const AvatarGeometry g = AvatarGeometry::of(size_, blink_);
    // Cairo's y axis points down, so the lift is subtracted.
    cr->translate((width - g.frame) / 2, (height - g.frame) / 2 - lifted());

    // The face, cross-fading from the last mood.
    double fade = 1;
    if (animations() && moodChanged_ >= 0) fade = easeInOut(std::clamp((now() - moodChanged_) / moodFade, 0.0, 1.0));
    // The old face stays opaque beneath the new one; fading both would let the background show
    // through midway.
    if (fade < 1) face(cr, g, fromMood_, 1);
    face(cr, g, mood_, fade);

    // The visor and the eyes.
    auto visor = Cairo::LinearGradient::create(0, g.visor.y, 0, g.visor.y + g.visor.height);
    GdkRGBA top = rgba("#1B2550"), bottom = rgba("#070B1F");
    visor->add_color_stop_rgb(0, top.red, top.green, top.blue);
    visor->add_color_stop_rgb(1, bottom.red, bottom.green, bottom.blue);
    capsule(cr, g.visor);
    cr->set_source(visor);
    cr->fill();
    GdkRGBA eye = rgba("#C8F6FF");
    cr->set_source_rgb(eye.red, eye.green, eye.blue);
    capsule(cr, g.leftEye);
    cr->fill();
    capsule(cr, g.rightEye);
    cr->fill();

    // The shine.
    cr->save();
    cr->translate(g.shine.x + g.shine.width / 2, g.shine.y + g.shine.height / 2);
    cr->rotate(g.shineAngle);
    cr->scale(g.shine.width / 2, g.shine.height / 2);
    // A unit circle under this scaling becomes the ellipse. The path survives restore(), so the
    // fill below uses it while the transform is already undone.
    cr->arc(0, 0, 1, 0, 2 * M_PI);
    cr->restore();
    cr->set_source_rgba(1, 1, 1, 0.28);
    cr->fill();
}

}  // namespace tarvish
