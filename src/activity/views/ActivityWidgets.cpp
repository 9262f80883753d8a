#include "activity/views/ActivityWidgets.hpp"

#include <gtkmm/snapshot.h>

#include <cmath>

#include "activity/ActivityFormat.hpp"
#include "kit/views/BarStyle.hpp"
#include "kit/views/KitSupport.hpp"
#include "platform/views/CairoShapes.hpp"
#include "platform/views/Colour.hpp"
#include "platform/views/StyleSheet.hpp"

namespace tarvish {

namespace {

constexpr double bubbleRadius = 14;
constexpr double outlineWidth = 0.75;
constexpr double outlineOpacity = 0.28;
constexpr double barRadius = 1;

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& hex, double opacity) {
    GdkRGBA c = rgba(hex);
    cr->set_source_rgba(c.red, c.green, c.blue, c.alpha * opacity);
}


}  // namespace

void activityTailPath(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
    const double maxX = w, midY = h / 2, maxY = h;
    // Cairo has cubic curves only: each quadratic one is raised to its cubic form.
    auto quad = [&cr](double x0, double y0, double cx, double cy, double x1, double y1) {
        cr->curve_to(x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x1 + 2.0 / 3 * (cx - x1),
                     y1 + 2.0 / 3 * (cy - y1), x1, y1);
    };
    cr->move_to(maxX, 0);
    quad(maxX, 0, 0.4 * maxX, 0.8 * midY, 0, midY);
    quad(0, midY, 0.4 * maxX, 1.2 * midY, maxX, maxY);
    cr->close_path();
}

ActivityBubble::ActivityBubble(const std::string& tint, bool strong)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0), tint_(tint), strong_(strong) {
    add_css_class("activity-bubble");
    tail_.set_content_width(tailWidth);
    tail_.set_content_height(tailHeight);
    tail_.set_valign(Gtk::Align::CENTER);
    tail_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        activityTailPath(cr, w, h);
        setSource(cr, tint_, fillOpacity());
        cr->fill();
    });
    append(tail_);
    body_.set_hexpand(true);
    // The row is inset inside the drawn shape: 10 on the leading side, 6 on the trailing one.
    row_.set_margin_start(10);
    row_.set_margin_end(6);
    row_.set_hexpand(true);
    body_.append(row_);
    append(body_);
    if (!strong) set_margin_start(indent);
}

void ActivityBubble::setTint(const std::string& tint) {
    if (tint == tint_) return;
    tint_ = tint;
    tail_.queue_draw();
    body_.queue_draw();
}

ActivityBubble::Body::Body(ActivityBubble& owner) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0), owner_(owner) {
    set_size_request(-1, owner.strong_ ? strongHeight : lightHeight);
}

void ActivityBubble::Body::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double w = get_width(), h = get_height();
    if (w > 0 && h > 0) {
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
        cairo_t* raw = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
        auto cr = Cairo::RefPtr<Cairo::Context>(new Cairo::Context(raw, true));
        roundedRectPath(cr, 0, 0, w, h, bubbleRadius);
        setSource(cr, owner_.tint_, owner_.fillOpacity());
        cr->fill();
        // The outline is stroked inside the shape's edge.
        const double in = outlineWidth / 2;
        roundedRectPath(cr, in, in, w - 2 * in, h - 2 * in, bubbleRadius - in);
        cr->set_line_width(outlineWidth);
        setSource(cr, owner_.tint_, outlineOpacity);
        cr->stroke();
    }
    Gtk::Box::snapshot_vfunc(snapshot);
}

PillIconButton::PillIconButton(const std::string& symbol, const std::string& label, bool danger,
                               std::function<void()> act)
    : action(std::move(act)) {
    add_css_class("kit");
    add_css_class("activity-icon");
    set_focus_on_click(false);
    set_focusable(false);
    set_size_request(size, size);
    set_valign(Gtk::Align::CENTER);
    set_halign(Gtk::Align::CENTER);
    image_.set_halign(Gtk::Align::CENTER);
    image_.set_valign(Gtk::Align::CENTER);
    set_child(image_);
    set_cursor("pointer");
    set(symbol, label, danger);
    signal_clicked().connect([this] {
        if (action) action();
    });
}

void PillIconButton::set(const std::string& symbol, const std::string& label, bool danger) {
    Kit::setSymbol(image_, symbol);
    if (label != label_) {
        label_ = label;
        set_tooltip_text(label);
        gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
    }
    if (danger != danger_) {
        danger_ = danger;
        queue_draw();
    }
    if (danger)
        add_css_class("danger");
    else
        remove_css_class("danger");
}

namespace {

// Fills the widget's whole box with a capsule (a disc when it is square), under its children.
void capsuleUnder(Gtk::Widget& widget, const Glib::RefPtr<Gtk::Snapshot>& snapshot, const std::string& hex,
                  double opacity) {
    const double w = widget.get_width(), h = widget.get_height();
    if (w <= 0 || h <= 0) return;
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
    cairo_t* raw = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
    auto cr = Cairo::RefPtr<Cairo::Context>(new Cairo::Context(raw, true));
    roundedRectPath(cr, 0, 0, w, h, std::min(w, h) / 2);
    setSource(cr, hex, opacity);
    cr->fill();
}

}  // namespace

void PillIconButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (danger_)
        capsuleUnder(*this, snapshot, "#5A2E2C", 1);
    else
        capsuleUnder(*this, snapshot, "#FFFFFF", 0.08);
    Gtk::Button::snapshot_vfunc(snapshot);
}

void SmallButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    capsuleUnder(*this, snapshot, style_ == Style::danger ? "#4A2B2A" : "#353535", 1);
    Gtk::Button::snapshot_vfunc(snapshot);
}

SmallButton::SmallButton(const std::string& label, Style style, std::optional<std::string> help,
                         std::function<void()> act)
    : action(std::move(act)), style_(style) {
    add_css_class("kit");
    add_css_class("activity-small");
    add_css_class(style == Style::danger ? "danger" : "quiet");
    text_.set_text(label);
    text_.set_single_line_mode(true);
    // The space beside the text lies inside the drawn capsule.
    text_.set_margin_start(10);
    text_.set_margin_end(10);
    set_child(text_);
    // Never squeezed, never stretched.
    set_hexpand(false);
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::CENTER);
    set_focus_on_click(false);
    set_cursor("pointer");
    set_tooltip_text(help.value_or(label));
    signal_clicked().connect([this] {
        if (action) action();
    });
}

Sparkline::Sparkline(std::vector<double> values, std::string colour) {
    set_content_width(width);
    set_content_height(height);
    set_valign(Gtk::Align::CENTER);
    set(std::move(values), std::move(colour));
    set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        for (const auto& bar : sparkBars(values_, w, h)) {
            roundedRectPath(cr, bar.x, h - bar.height, bar.width, bar.height, barRadius);
            setSource(cr, colour_, bar.opacity);
            cr->fill();
        }
    });
}

void Sparkline::set(std::vector<double> values, std::string colour) {
    if (values == values_ && colour == colour_) return;
    values_ = std::move(values);
    colour_ = std::move(colour);
    queue_draw();
}

void pulse(Gtk::Widget& widget, bool active) {
    if (active)
        widget.add_css_class("activity-pulse");
    else
        widget.remove_css_class("activity-pulse");
}

namespace ActivityStyle {

std::string css() {
    std::string s;
    auto rule = [&s](const std::string& selector, const std::string& body) { s += selector + " { " + body + " }\n"; };
    // The buttons carry the whole of their face, whichever sheet (the theme's, the kit's) came first.
    const std::string bare = "background-image: none; border: none; box-shadow: none; outline: none; "
                             "text-shadow: none; -gtk-icon-shadow: none; ";
    rule("button.kit.activity-icon", bare + "min-width: 24px; min-height: 24px; padding: 0; border-radius: 9999px; "
                                            "background-color: transparent; color: #C8C8C8;");
    rule("button.kit.activity-icon image", "-gtk-icon-size: 10px;");
    rule("button.kit.activity-icon.danger", "color: #F4D6D3;");
    BarStyle::pressRules(s, "button.kit.activity-icon", false);
    rule("button.kit.activity-small", bare + "min-height: 24px; padding: 0; border-radius: 9999px; "
                                             "font-size: 11.5px; font-weight: 500; background-color: transparent;");
    rule("button.kit.activity-small.quiet", "color: #C8C8C8;");
    rule("button.kit.activity-small.danger", "color: #F1D3D1;");
    BarStyle::pressRules(s, "button.kit.activity-small", false);
    // The pulse has no timing of its own beyond a slow breath of the symbol's opacity.
    s += "@keyframes activity-pulse { 0% { opacity: 1; } 50% { opacity: 0.3; } 100% { opacity: 1; } }\n";
    rule(".activity-pulse", "animation: activity-pulse 1.2s ease-in-out infinite;");
    rule(".activity-panel", "background-color: #1C1C1C; color: #CCCCCC;");
    rule(".activity-panel scrolledwindow, .activity-panel viewport", "background: none;");
    rule(".activity-divider", "background-color: #3A3A3A; min-height: 1px;");
    rule("button.activity-close", "min-width: 24px; min-height: 24px; padding: 0; border: none; box-shadow: none; "
                                  "background: none; color: #8E8E8E;");
    rule("button.activity-close image", "-gtk-icon-size: 10px;");
    rule(".activity-card", "padding: 12px; border-radius: 12px; background-color: #2A2A2E; "
                           "box-shadow: inset 0 0 0 1px rgba(255,255,255,0.08);");
    rule("popover.activity-why > contents", "padding: 4px; background-color: #2A2A2E; border-radius: 12px;");
    rule(".activity-card label.answer selection", "background-color: rgba(91,140,255,0.45);");
    return s;
}

void install() { StyleSheet::install("activity", [] { return css(); }, {.preferDark = true, .barIcons = true}); }

}  // namespace ActivityStyle

}  // namespace tarvish
