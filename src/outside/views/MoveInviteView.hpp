#pragma once
// The views of the move-in invite:
// - MoveInviteView, the card: "Move this chat into Tarvish" with its line under it and a close
//   button, the five tiles, "Use in Terminal" and "Launch Tarvish", on a dark ground with a
//   slowly drifting glow (standing still in pictures and with reduced motion), 970 points wide.
// - MoveModalRoot, what fills the invite's panel: a dimmed backdrop that takes clicks and does
//   nothing, and the card, scaled to fit the panel (never below 0.3) and slid down from behind a
//   line 28 points below the top. Live, it follows the model's `shown` (a spring in, a quick ease
//   away; a fade in place with reduced motion); pictures give the card's and the backdrop's
//   progress instead.
// The views keep no state of the invite; their buttons call the actions they were given.
// Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/widget.h>

#include <memory>
#include <optional>

#include "outside/MoveInvite.hpp"

namespace tarvish {

// The glow behind the card's content: three blurred blobs around its centre that drift with the
// clock while `moving` (redrawn at most 30 times a second).
class MoveGlow {
public:
    // Draws the blobs centred on (cx, cy) at time t (seconds since 1 January 2001 UTC; 0 still).
    static void draw(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double cx, double cy, double t);
    // Where blob n (0..2) stands at time t, from the centre.
    static std::pair<double, double> place(int n, double t);
    // The clock the glow follows.
    static double now();
};

class MoveInviteView : public Gtk::Box {
public:
    static constexpr int width = 970;
    MoveInviteView(MoveInvite::Actions actions, bool still, bool reduceMotion);
    ~MoveInviteView() override;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    MoveInvite::Actions actions_;
    bool still_;
    bool moving_;
    guint tick_ = 0;
    gint64 lastFrame_ = 0;
};

class MoveModalRoot : public Gtk::Box {
public:
    // progress and backdrop are given for pictures and left out live.
    MoveModalRoot(std::shared_ptr<MoveInviteModel> model, MoveInvite::Actions actions, std::optional<double> progress,
                  std::optional<double> backdrop, bool still);
    ~MoveModalRoot() override;

    // Whether the system asks for reduced motion (animations turned off).
    static bool reduceMotion();
    // Where the card is now, for tests: its scale and how far it is moved up.
    double cardScale() const { return scale_; }
    double cardOffset() const { return offset_; }
    double cardOpacity() const { return cardOpacity_; }
    double backdropOpacity() const { return backdrop_; }
    MoveInviteView& card() { return *card_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    // Follows `shown` from the current place: in over the spring (or a fade), out over 0.18 s.
    void animate(bool in);
    bool step(gint64 frameTime);

    std::shared_ptr<MoveInviteModel> model_;
    MoveInviteView* card_ = nullptr;
    std::optional<double> givenProgress_, givenBackdrop_;
    bool still_;
    bool reduce_;
    double progress_ = 0, backdrop_ = 0;
    double scale_ = 1, offset_ = 0, cardOpacity_ = 1;
    // The running animation: its direction, where it started and when (frame clock, µs).
    bool in_ = false;
    double fromProgress_ = 0, fromBackdrop_ = 0;
    gint64 started_ = -1;
    guint tick_ = 0;
    sigc::connection shown_;
};

}  // namespace tarvish
