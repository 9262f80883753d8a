#include "outside/views/MoveInviteView.hpp"

#include <gdkmm/frameclock.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/snapshot.h>

#include <chrono>
#include <cmath>

#include "outside/MoveMotion.hpp"
#include "outside/views/MoveTiles.hpp"
#include "outside/views/SiteFonts.hpp"
#include "platform/views/Colour.hpp"

namespace tarvish {

namespace {

constexpr double cardRadius = 18;
constexpr const char* panelGround = "#202020";
constexpr double backdropRadius = 12;
constexpr double glowBlur = 40;
constexpr gint64 glowFrame = G_USEC_PER_SEC / 30;
// Seconds between the Unix epoch and 1 January 2001, the glow clock's zero.
constexpr double clockZero = 978307200;

struct Blob {
    const char* colour;
    double alpha;
    double w, h;
};
constexpr Blob blobs[] = {{"#6E8BFF", 0.3, 420, 220}, {"#8C78FF", 0.22, 380, 200}, {"#FFFFFF", 0.06, 300, 160}};

GdkRGBA withAlpha(const char* hex, double alpha) {
    GdkRGBA c = rgba(hex);
    c.alpha = static_cast<float>(alpha);
    return c;
}

// The close button's cross.
Gtk::DrawingArea* cross() {
    auto* d = Gtk::make_managed<Gtk::DrawingArea>();
    d->set_content_width(12);
    d->set_content_height(12);
    d->set_halign(Gtk::Align::CENTER);
    d->set_valign(Gtk::Align::CENTER);
    d->set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        GdkRGBA c = rgba("#8D96BA");
        cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
        cr->set_line_width(2);
        cr->set_line_cap(Cairo::Context::LineCap::ROUND);
        const double m = 2.5;
        cr->move_to(m, m);
        cr->line_to(w - m, h - m);
        cr->move_to(w - m, m);
        cr->line_to(m, h - m);
        cr->stroke();
    });
    return d;
}

}  // namespace

// ---- MoveGlow ----

std::pair<double, double> MoveGlow::place(int n, double t) {
    switch (n) {
        case 0: return {40 * std::sin(t / 6) - 230, 20 * std::cos(t / 7) - 120};
        case 1: return {30 * std::cos(t / 8) + 260, 25 * std::sin(t / 9) + 40};
        default: return {40 * std::sin(t / 10), 190};
    }
}

double MoveGlow::now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() - clockZero;
}

void MoveGlow::draw(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double cx, double cy, double t) {
    GtkSnapshot* s = snapshot->gobj();
    gtk_snapshot_push_blur(s, glowBlur);
    for (int n = 0; n < 3; ++n) {
        const Blob& b = blobs[n];
        auto [x, y] = place(n, t);
        const double left = cx + x - b.w / 2, top = cy + y - b.h / 2;
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(static_cast<float>(left), static_cast<float>(top), static_cast<float>(b.w),
                                                    static_cast<float>(b.h));
        GskRoundedRect ellipse;
        graphene_size_t corner = GRAPHENE_SIZE_INIT(static_cast<float>(b.w / 2), static_cast<float>(b.h / 2));
        gsk_rounded_rect_init(&ellipse, &bounds, &corner, &corner, &corner, &corner);
        gtk_snapshot_push_rounded_clip(s, &ellipse);
        graphene_point_t centre = GRAPHENE_POINT_INIT(static_cast<float>(cx + x), static_cast<float>(cy + y));
        GskColorStop stops[2] = {{0, withAlpha(b.colour, b.alpha)}, {1, withAlpha(b.colour, 0)}};
        gtk_snapshot_append_radial_gradient(s, &bounds, &centre, static_cast<float>(b.w / 2), static_cast<float>(b.w / 2), 0, 1,
                                            stops, 2);
        gtk_snapshot_pop(s);
    }
    gtk_snapshot_pop(s);
}

// ---- MoveInviteView ----

MoveInviteView::MoveInviteView(MoveInvite::Actions actions, bool still, bool reduceMotion)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), actions_(std::move(actions)), still_(still), moving_(!still && !reduceMotion) {
    SiteFonts::registerFonts();
    MoveTiles::installStyle();
    set_size_request(width, -1);
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::START);
    add_css_class("move-card");

    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    column->set_margin_start(34);
    column->set_margin_end(34);
    column->set_margin_top(30);
    column->set_margin_bottom(26);
    append(*column);

    // The header: the title and its line, the close button.
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* words = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    words->set_hexpand(true);
    words->append(*MoveTiles::label("Move this chat into Tarvish", "move-card-title"));
    words->append(*MoveTiles::label("Your chat comes along. Tarvish's window adds the things a terminal can't do:", "move-card-subtitle"));
    header->append(*words);
    auto* close = Gtk::make_managed<Gtk::Button>();
    close->add_css_class("move-close");
    close->set_child(*cross());
    close->set_tooltip_text("Close");
    close->set_valign(Gtk::Align::START);
    close->set_size_request(30, 30);
    gtk_widget_set_cursor_from_name(GTK_WIDGET(close->gobj()), "pointer");
    close->set_focus_on_click(false);
    close->signal_clicked().connect([this] {
        if (auto act = actions_.close) act();
    });
    header->append(*close);
    column->append(*header);

    // The tiles.
    auto* tiles = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    tiles->set_margin_top(26);
    tiles->set_valign(Gtk::Align::START);
    tiles->append(*MoveTiles::tile("Bubbles", "Your chat as a readable conversation", MoveTiles::bubbles()));
    tiles->append(*MoveTiles::tile("Show all", "Every session side by side", MoveTiles::showAll()));
    tiles->append(*MoveTiles::tile("Add agents to chat", "ChatGPT, Grok and Gemini as guests", MoveTiles::guests()));
    tiles->append(*MoveTiles::tile("Speak", "Talk to Claude", MoveTiles::speak()));
    tiles->append(*MoveTiles::tile("Hover to grab", "Select, copy clean, ask", MoveTiles::grab()));
    column->append(*tiles);

    // The buttons, at the right.
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
    buttons->set_margin_top(28);
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    buttons->append(*space);
    // The action is called from a copy: it may close the window that holds this view.
    auto button = [&](const char* label, const char* cssClass, std::function<void()> MoveInvite::Actions::*action) {
        auto* b = Gtk::make_managed<Gtk::Button>(label);
        b->add_css_class(cssClass);
        b->set_valign(Gtk::Align::CENTER);
        b->set_focus_on_click(false);
        b->signal_clicked().connect([this, action] {
            if (auto act = actions_.*action) act();
        });
        buttons->append(*b);
    };
    button("Use in Terminal", "move-terminal", &MoveInvite::Actions::terminal);
    button("Launch Tarvish", "move-launch", &MoveInvite::Actions::launch);
    column->append(*buttons);

    if (moving_) {
        tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
            const gint64 at = clock->get_frame_time();
            if (at - lastFrame_ >= glowFrame) {
                lastFrame_ = at;
                queue_draw();
            }
            return true;
        });
    }
}

MoveInviteView::~MoveInviteView() {
    if (tick_ && GTK_IS_WIDGET(gobj())) remove_tick_callback(tick_);
}

void MoveInviteView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const float w = static_cast<float>(get_width()), h = static_cast<float>(get_height());
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
    GskRoundedRect shape;
    gsk_rounded_rect_init_from_rect(&shape, &bounds, cardRadius);

    GdkRGBA far = GdkRGBA{0, 0, 0, 0.55f}, near = GdkRGBA{0, 0, 0, 0.35f};
    gtk_snapshot_append_outset_shadow(s, &shape, &far, 0, 22, 0, 40);
    gtk_snapshot_append_outset_shadow(s, &shape, &near, 0, 2, 0, 6);

    gtk_snapshot_push_rounded_clip(s, &shape);
    GdkRGBA ground = still_ ? GdkRGBA{0, 0, 0, 1} : GdkRGBA{0, 0, 0, 0.82f};
    gtk_snapshot_append_color(s, &ground, &bounds);
    MoveGlow::draw(snapshot, w / 2, h / 2, moving_ ? MoveGlow::now() : 0);
    Gtk::Box::snapshot_vfunc(snapshot);
    gtk_snapshot_pop(s);

    const float widths[4] = {1, 1, 1, 1};
    GdkRGBA line = GdkRGBA{1, 1, 1, 0.1f};
    const GdkRGBA lines[4] = {line, line, line, line};
    gtk_snapshot_append_border(s, &shape, widths, lines);
}

// ---- MoveModalRoot ----

MoveModalRoot::MoveModalRoot(std::shared_ptr<MoveInviteModel> model, MoveInvite::Actions actions,
                             std::optional<double> progress, std::optional<double> backdrop, bool still)
    : model_(std::move(model)), givenProgress_(progress), givenBackdrop_(backdrop), still_(still), reduce_(reduceMotion()) {
    // Without the box's layout the functions below place the card.
    gtk_widget_set_layout_manager(GTK_WIDGET(gobj()), nullptr);
    card_ = Gtk::make_managed<MoveInviteView>(std::move(actions), still, reduce_);
    append(*card_);
    set_overflow(Gtk::Overflow::HIDDEN);
    // The dimmed area takes clicks and does nothing with them.
    auto click = Gtk::GestureClick::create();
    click->signal_pressed().connect([click](int, double, double) { click->set_state(Gtk::EventSequenceState::CLAIMED); });
    add_controller(click);

    const bool shown = model_ && model_->shown.get();
    progress_ = givenProgress_.value_or(shown ? 1 : 0);
    backdrop_ = givenBackdrop_.value_or(shown ? 1 : 0);
    if (model_ && !givenProgress_) {
        shown_ = model_->shown.subscribe([this](const bool& in) {
            const double target = in ? 1 : 0;
            if (progress_ != target || backdrop_ != target || (tick_ && in != in_)) animate(in);
        });
    }
}

MoveModalRoot::~MoveModalRoot() {
    shown_.disconnect();
    if (tick_ && GTK_IS_WIDGET(gobj())) remove_tick_callback(tick_);
}

bool MoveModalRoot::reduceMotion() {
    auto settings = Gtk::Settings::get_default();
    return settings && !settings->property_gtk_enable_animations().get_value();
}

void MoveModalRoot::animate(bool in) {
    in_ = in;
    fromProgress_ = progress_;
    fromBackdrop_ = backdrop_;
    started_ = -1;
    if (!tick_)
        tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) { return step(clock->get_frame_time()); });
}

bool MoveModalRoot::step(gint64 frameTime) {
    if (started_ < 0) started_ = frameTime;
    const double t = static_cast<double>(frameTime - started_) / G_USEC_PER_SEC;
    bool done;
    if (in_) {
        const double p = reduce_ ? MoveMotion::easeOut(t, MoveMotion::fadeIn) : MoveMotion::opening(t);
        progress_ = fromProgress_ + (1 - fromProgress_) * p;
        backdrop_ = fromBackdrop_ + (1 - fromBackdrop_) * MoveMotion::easeOut(t, MoveMotion::fadeIn);
        done = t >= 1.5;
        if (done) progress_ = backdrop_ = 1;
    } else {
        const double left = MoveMotion::closing(t);
        progress_ = fromProgress_ * left;
        backdrop_ = fromBackdrop_ * left;
        done = left <= 0;
    }
    queue_allocate();
    queue_draw();
    if (done) tick_ = 0;
    return !done;
}

void MoveModalRoot::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                  int& naturalBaseline) const {
    minimum = 0;
    natural = orientation == Gtk::Orientation::HORIZONTAL ? MoveInvite::fullWidth : MoveInvite::fullHeight;
    minimumBaseline = naturalBaseline = -1;
}

void MoveModalRoot::size_allocate_vfunc(int width, int height, int) {
    scale_ = MoveMotion::scale(width, height);
    int least = 0, natural = 0, b1 = 0, b2 = 0;
    card_->measure(Gtk::Orientation::VERTICAL, MoveInviteView::width, least, natural, b1, b2);
    const bool fadeInPlace = !givenProgress_ && reduce_;
    offset_ = fadeInPlace ? 0 : MoveMotion::offset(progress_, scale_, std::max(least, natural));
    cardOpacity_ = fadeInPlace ? progress_ : 1;
    const double x = (width - MoveInviteView::width * scale_) / 2;
    const double y = MoveMotion::topGap + offset_;
    const graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    GskTransform* place = gsk_transform_translate(nullptr, &at);
    place = gsk_transform_scale(place, static_cast<float>(scale_), static_cast<float>(scale_));
    gtk_widget_allocate(GTK_WIDGET(card_->gobj()), MoveInviteView::width, std::max(least, natural), -1, place);
}

void MoveModalRoot::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const float w = static_cast<float>(get_width()), h = static_cast<float>(get_height());

    // Live, nothing of the terminal lies under the panel: the panel's own ground stands in for it.
    if (!still_) {
        graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, w, h);
        GdkRGBA ground = rgba(panelGround);
        gtk_snapshot_append_color(s, &ground, &all);
    }

    // The backdrop.
    if (backdrop_ > 0) {
        graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, w, h);
        GskRoundedRect shape;
        gsk_rounded_rect_init_from_rect(&shape, &all, backdropRadius);
        gtk_snapshot_push_opacity(s, backdrop_);
        gtk_snapshot_push_rounded_clip(s, &shape);
        GdkRGBA dim = GdkRGBA{0, 0, 0, still_ ? 0.5f : 0.4f};
        gtk_snapshot_append_color(s, &dim, &all);
        gtk_snapshot_pop(s);
        gtk_snapshot_pop(s);
    }

    // The card, below the line it slides out from.
    const float top = static_cast<float>(MoveMotion::topGap);
    graphene_rect_t below = GRAPHENE_RECT_INIT(0, top, w, std::max(0.0f, h - top));
    // Wholly out (its shadow included) before it starts to slide in and after it left.
    if (progress_ <= 0) return;
    gtk_snapshot_push_clip(s, &below);
    if (cardOpacity_ < 1) gtk_snapshot_push_opacity(s, cardOpacity_);
    snapshot_child(*card_, snapshot);
    if (cardOpacity_ < 1) gtk_snapshot_pop(s);
    gtk_snapshot_pop(s);
}

}  // namespace tarvish
