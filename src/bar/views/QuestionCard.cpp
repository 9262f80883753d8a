#include "bar/views/QuestionCard.hpp"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/settings.h>
#include <gtkmm/snapshot.h>

#include <cmath>

#include "bar/HoverNotice.hpp"
#include "kit/AvatarGeometry.hpp"
#include "kit/Palette.hpp"
#include "platform/MainQueue.hpp"
#include "platform/views/Colour.hpp"

namespace tarvish {

namespace {

constexpr double spinPeriod = 1.6;  // seconds per turn of the ring

bool animations() {
    auto settings = Gtk::Settings::get_default();
    return !settings || settings->property_gtk_enable_animations().get_value();
}

const char* moodClass(Mood m) {
    switch (m) {
        case Mood::run: return "mood-run";
        case Mood::make: return "mood-make";
        case Mood::open: break;
    }
    return "mood-open";
}

GdkRGBA withAlpha(const char* hex, float alpha) {
    GdkRGBA c = rgba(hex);
    c.alpha = alpha;
    return c;
}

}  // namespace

SpeechBubble::SpeechBubble() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0) {
    set_valign(Gtk::Align::CENTER);
    tail_.set_content_width(7);
    tail_.set_content_height(12);
    tail_.set_valign(Gtk::Align::CENTER);
    tail_.set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        TailPath t = TailPath::in(w, h);
        // Quadratic curves as cubic ones: control points two thirds of the way to the quadratic one.
        auto quad = [&cr](std::array<double, 2> from, std::array<double, 2> c, std::array<double, 2> to) {
            cr->curve_to(from[0] + 2.0 / 3 * (c[0] - from[0]), from[1] + 2.0 / 3 * (c[1] - from[1]),
                         to[0] + 2.0 / 3 * (c[0] - to[0]), to[1] + 2.0 / 3 * (c[1] - to[1]), to[0], to[1]);
        };
        cr->move_to(t.start[0], t.start[1]);
        quad(t.start, t.control1, t.middle);
        quad(t.middle, t.control2, t.end);
        cr->close_path();
        GdkRGBA c = rgba("#2E2E2E");
        cr->set_source_rgb(c.red, c.green, c.blue);
        cr->fill();
    });
    text_.add_css_class("speech-text");
    text_.set_use_markup(false);
    text_.set_wrap(true);
    text_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    text_.set_lines(2);
    text_.set_ellipsize(Pango::EllipsizeMode::END);
    text_.set_xalign(0);
    text_.set_max_width_chars(60);
    text_.set_valign(Gtk::Align::CENTER);
    append(tail_);
    append(text_);
}

void SpeechBubble::setText(const std::string& text) {
    if (text_.get_text().raw() != text) text_.set_text(text);  // plain text, never markup
}

AnswerButton::AnswerButton() {
    add_css_class("answer-button");
    set_focus_on_click(false);
    set_valign(Gtk::Align::CENTER);
    set_halign(Gtk::Align::CENTER);
    set_cursor("pointer");
    label_.set_single_line_mode(true);
    spinner_.set_halign(Gtk::Align::CENTER);
    spinner_.set_valign(Gtk::Align::CENTER);
    spinner_.set_visible(false);
    spinner_.add_css_class("answer-spinner");
    stack_.set_child(label_);
    stack_.add_overlay(spinner_);
    set_child(stack_);
    add_css_class(moodClass(mood_));
}

void AnswerButton::setMood(Mood mood) {
    if (mood == mood_) return;
    remove_css_class(moodClass(mood_));
    mood_ = mood;
    add_css_class(moodClass(mood_));
    queue_draw();
}

void AnswerButton::setText(const std::string& text) {
    if (label_.get_text().raw() != text) label_.set_text(text);
}

void AnswerButton::setWorking(bool working) {
    if (working == working_) return;
    working_ = working;
    // The text stays, see-through, so that the button keeps its width.
    label_.set_opacity(working ? 0 : 1);
    spinner_.set_visible(working);
    spinner_.set_spinning(working);
    if (working) add_css_class("working");
    else remove_css_class("working");
    if (working && animations() && !tick_) {
        spinStart_ = g_get_monotonic_time();
        tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            const double turns = (g_get_monotonic_time() - spinStart_) / 1e6 / spinPeriod;
            spin_ = 360.0 * (turns - std::floor(turns));
            queue_draw();
            if (working_) return true;
            tick_ = 0;
            return false;
        });
    }
    queue_draw();
}

void AnswerButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    // The button's whole box (its padding included), in the coordinates the snapshot draws in.
    graphene_rect_t box;
    if (!gtk_widget_compute_bounds(GTK_WIDGET(gobj()), GTK_WIDGET(gobj()), &box)) box = GRAPHENE_RECT_INIT(0, 0, 0, 0);
    const float x = box.origin.x, y = box.origin.y, w = box.size.width, h = box.size.height;
    if (working_ && w > 4 && h > 4) {
        MoodColours c = moodColours(mood_);
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(x, y, w, h);
        graphene_size_t corner = GRAPHENE_SIZE_INIT(h / 2, h / 2);
        GskRoundedRect outer;
        gsk_rounded_rect_init(&outer, &bounds, &corner, &corner, &corner, &corner);
        gtk_snapshot_push_rounded_clip(s, &outer);
        graphene_point_t centre = GRAPHENE_POINT_INIT(x + w / 2, y + h / 2);
        const GskColorStop stops[] = {{0.0f, withAlpha(c.accent, 1)},
                                      {0.33f, withAlpha(c.light, 0.15f)},
                                      {0.66f, withAlpha(c.accent, 0.05f)},
                                      {1.0f, withAlpha(c.accent, 1)}};
        gtk_snapshot_append_conic_gradient(s, &bounds, &centre, static_cast<float>(spin_), stops, 4);
        gtk_snapshot_pop(s);
        // The white face, 2 points inside the ring.
        graphene_rect_t inner = GRAPHENE_RECT_INIT(x + 2, y + 2, w - 4, h - 4);
        graphene_size_t innerCorner = GRAPHENE_SIZE_INIT(h / 2 - 2, h / 2 - 2);
        GskRoundedRect face;
        gsk_rounded_rect_init(&face, &inner, &innerCorner, &innerCorner, &innerCorner, &innerCorner);
        gtk_snapshot_push_rounded_clip(s, &face);
        GdkRGBA white = rgba(Palette::white);
        gtk_snapshot_append_color(s, &white, &inner);
        gtk_snapshot_pop(s);
    }
    Gtk::Button::snapshot_vfunc(snapshot);
}

QuestionCard::QuestionCard() : Gtk::Box(Gtk::Orientation::HORIZONTAL) {
    add_css_class("question-card");
    set_hexpand(true);
    inner_.set_halign(Gtk::Align::CENTER);
    inner_.set_hexpand(true);
    inner_.set_valign(Gtk::Align::CENTER);
    extras_.set_valign(Gtk::Align::CENTER);
    avatar_.setBouncing(true);
    inner_.append(avatar_);
    inner_.append(bubble_);
    inner_.append(cta_);
    inner_.append(extras_);
    append(inner_);
    cta_.signal_clicked().connect([this] { press(); });
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) {
        if (scope_) HoverNotice::post(true, *scope_);
    });
    motion->signal_leave().connect([this] {
        if (scope_) HoverNotice::post(false, *scope_);
    });
    add_controller(motion);
}

QuestionCard::~QuestionCard() { *alive_ = false; }

void QuestionCard::set(const std::string& question, Mood mood, const std::string& cta,
                       const std::optional<std::string>& help, const std::optional<std::string>& tooltip,
                       const std::optional<std::string>& scope) {
    bubble_.setText(question);
    avatar_.setMood(mood);
    cta_.setMood(mood);
    cta_.setText(cta);
    cta_.set_tooltip_text(help && !help->empty() ? *help : cta);
    if (tooltip && !tooltip->empty())
        set_tooltip_text(*tooltip);
    else
        set_has_tooltip(false);
    scope_ = scope;
}

void QuestionCard::press() {
    if (working_) return;
    working_ = true;
    avatar_.setBouncing(false);
    cta_.setWorking(true);
    cta_.set_sensitive(false);
    extras_.set_opacity(0.4);
    extras_.set_can_target(false);
    // The action as the card holds it now, run from the queue whatever happens to the card.
    if (auto action = action_) MainQueue::afterDetached(animations() ? workingDelay : 0.0, std::move(action));
    std::weak_ptr<bool> alive = alive_;
    MainQueue::afterDetached(restAfter, [this, alive] {
        if (auto a = alive.lock(); a && *a) rest();
    });
}

void QuestionCard::rest() {
    if (!working_) return;
    working_ = false;
    avatar_.setBouncing(true);
    cta_.setWorking(false);
    cta_.set_sensitive(true);
    extras_.set_opacity(1);
    extras_.set_can_target(true);
}

}  // namespace tarvish
