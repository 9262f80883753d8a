#include "phone/views/PhoneMockup.hpp"

#include <pango/pangocairo.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/views/CairoShapes.hpp"
#include "platform/views/Colour.hpp"
#include "platform/views/StyleSheet.hpp"

namespace tarvish {

namespace {

using Rect = PhoneMockup::Rect;

// The case, the screen inside it and the lock screen's rows.
constexpr double caseRadius = 46, screenInset = 10, screenRadius = 38;
constexpr double islandWidth = 96, islandHeight = 28, islandAbove = 20, dateAbove = 20;
// The card: its padding, back, margins to the phone's edges, and its rows.
constexpr double cardPadding = 14, cardRadius = 22, cardSide = 22, cardBelow = 44;
constexpr double rowSpacing = 9, projectSpacing = 7, dotSide = 9, buttonsAbove = 2, buttonSpacing = 8;
constexpr double cancelWidth = 84, buttonHeight = 42;

constexpr const char* sans = "DejaVu Sans";
constexpr const char* mono = "DejaVu Sans Mono";

struct Text {
    const char* text;
    const char* family;
    double size;
    PangoWeight weight;
};

const Text dateText{"Wednesday 25 November", sans, 14, PANGO_WEIGHT_SEMIBOLD};
// The clock's rounded face is stood in by the bold face of the same family.
const Text timeText{"9:41", sans, 76, PANGO_WEIGHT_BOLD};
const Text projectText{"landing-page", sans, 13, PANGO_WEIGHT_SEMIBOLD};
const Text questionText{"Deploy new version?", sans, 20, PANGO_WEIGHT_HEAVY};
const Text commandText{"npm run deploy", mono, 12.5, PANGO_WEIGHT_MEDIUM};
const Text cancelText{"Cancel", sans, 15, PANGO_WEIGHT_SEMIBOLD};
const Text shipText{"Ship it", sans, 16, PANGO_WEIGHT_HEAVY};

struct ObjectUnref {
    void operator()(void* p) const { g_object_unref(p); }
};
using ContextPtr = std::unique_ptr<PangoContext, ObjectUnref>;
using LayoutPtr = std::unique_ptr<PangoLayout, ObjectUnref>;

// A Pango context of its own with fixed font settings (no hinting, grey smoothing), so the text
// is laid out and drawn the same whatever surface or desktop settings it is drawn under.
ContextPtr fixedContext() {
    ContextPtr context(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context.get(), options);
    cairo_font_options_destroy(options);
    return context;
}

// One text laid out; wrapped at `wrapWidth` points when that is given.
LayoutPtr lay(PangoContext* context, const Text& t, double wrapWidth = -1) {
    LayoutPtr layout(pango_layout_new(context));
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, t.family);
    pango_font_description_set_weight(font, t.weight);
    pango_font_description_set_absolute_size(font, t.size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    pango_layout_set_text(layout.get(), t.text, -1);
    if (wrapWidth > 0) {
        pango_layout_set_width(layout.get(), static_cast<int>(wrapWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD);
    }
    return layout;
}

PhoneMockup::Rect extent(PangoLayout* layout, double x, double y) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return {x, y, logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
}

// Every text the phone shows, laid out once.
struct Texts {
    ContextPtr context = fixedContext();
    LayoutPtr date = lay(context.get(), dateText);
    LayoutPtr time = lay(context.get(), timeText);
    LayoutPtr project = lay(context.get(), projectText);
    LayoutPtr question;
    LayoutPtr command = lay(context.get(), commandText);
    LayoutPtr cancel = lay(context.get(), cancelText);
    LayoutPtr ship = lay(context.get(), shipText);
    explicit Texts(double contentWidth) : question(lay(context.get(), questionText, contentWidth)) {}
};

double contentWidth() { return PhoneMockup::width - 2 * cardSide - 2 * cardPadding; }

PhoneMockup::Layout place(const Texts& texts) {
    PhoneMockup::Layout l;
    const double w = PhoneMockup::width, h = PhoneMockup::height;
    l.screen = {screenInset, screenInset, w - 2 * screenInset, h - 2 * screenInset};
    l.island = {(w - islandWidth) / 2, islandAbove, islandWidth, islandHeight};
    l.date = extent(texts.date.get(), 0, l.island.bottom() + dateAbove);
    l.date.x = (w - l.date.width) / 2;
    l.time = extent(texts.time.get(), 0, l.date.bottom());
    l.time.x = (w - l.time.width) / 2;

    // The card stands at the bottom: its rows from the top of its content, then the whole moved
    // down so that its back ends 44 points above the phone's bottom edge.
    const double inner = contentWidth();
    Rect project = extent(texts.project.get(), dotSide + projectSpacing, 0);
    const double projectHeight = std::max(dotSide, project.height);
    project.y = (projectHeight - project.height) / 2;
    Rect dot{0, (projectHeight - dotSide) / 2, dotSide, dotSide};
    Rect question = extent(texts.question.get(), 0, projectHeight + rowSpacing);
    Rect command = extent(texts.command.get(), 0, question.bottom() + rowSpacing);
    const double buttonsTop = command.bottom() + rowSpacing + buttonsAbove;
    Rect cancel{0, buttonsTop, cancelWidth, buttonHeight};
    // "Ship it" takes all the width that "Cancel" and the spacing leave.
    Rect ship{cancelWidth + buttonSpacing, buttonsTop, inner - cancelWidth - buttonSpacing, buttonHeight};
    const double contentHeight = ship.bottom();

    l.card = {cardSide, h - cardBelow - contentHeight - 2 * cardPadding, w - 2 * cardSide, contentHeight + 2 * cardPadding};
    l.content = {l.card.x + cardPadding, l.card.y + cardPadding, inner, contentHeight};
    auto within = [&l](Rect r) { return Rect{r.x + l.content.x, r.y + l.content.y, r.width, r.height}; };
    l.dot = within(dot);
    l.project = within(project);
    l.question = within(question);
    l.command = within(command);
    l.cancel = within(cancel);
    l.ship = within(ship);
    return l;
}

void rounded(const Cairo::RefPtr<Cairo::Context>& cr, const PhoneMockup::Rect& r, double radius) {
    roundedRectPath(cr, r.x, r.y, r.width, r.height, radius);
}

void fill(const Cairo::RefPtr<Cairo::Context>& cr, const PhoneMockup::Rect& r, double radius, const char* hex,
          double opacity = 1) {
    rounded(cr, r, radius);
    const GdkRGBA c = rgba(hex);
    cr->set_source_rgba(c.red, c.green, c.blue, opacity);
    cr->fill();
}

void text(const Cairo::RefPtr<Cairo::Context>& cr, PangoLayout* layout, double x, double y, const char* hex,
          double opacity) {
    const GdkRGBA c = rgba(hex);
    cr->set_source_rgba(c.red, c.green, c.blue, opacity);
    cr->move_to(x, y);
    pango_cairo_show_layout(cr->cobj(), layout);
}

// A button's label, centred in its capsule.
void label(const Cairo::RefPtr<Cairo::Context>& cr, PangoLayout* layout, const PhoneMockup::Rect& button,
           const char* hex) {
    const PhoneMockup::Rect t = extent(layout, 0, 0);
    text(cr, layout, button.x + (button.width - t.width) / 2, button.y + (button.height - t.height) / 2, hex, 1);
}

}  // namespace

PhoneMockup::PhoneMockup() {
    StyleSheet::install("phone-mockup", [] {
        return ".phone-mockup { border-radius: 46px; box-shadow: 0 10px 24px rgba(0,0,0,0.5); }\n";
    });
    add_css_class("phone-mockup");
    set_content_width(width);
    set_content_height(height);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int, int) { draw(cr); });
}

PhoneMockup::Layout PhoneMockup::layout() { return place(Texts(contentWidth())); }

void PhoneMockup::draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const Texts texts(contentWidth());
    const Layout l = place(texts);
    cr->save();

    fill(cr, {0, 0, width, height}, caseRadius, "#000000");

    auto gradient = Cairo::LinearGradient::create(0, l.screen.y, 0, l.screen.bottom());
    for (auto [offset, hex] : {std::pair{0.0, "#1B2550"}, {0.5, "#3B2A6E"}, {1.0, "#0E1328"}}) {
        const GdkRGBA c = rgba(hex);
        gradient->add_color_stop_rgb(offset, c.red, c.green, c.blue);
    }
    rounded(cr, l.screen, screenRadius);
    cr->set_source(gradient);
    cr->fill();

    fill(cr, l.island, l.island.height / 2, "#000000");
    text(cr, texts.date.get(), l.date.x, l.date.y, "#FFFFFF", 0.85);
    text(cr, texts.time.get(), l.time.x, l.time.y, "#FFFFFF", 0.95);

    fill(cr, l.card, cardRadius, "#000000", 0.55);
    fill(cr, l.dot, dotSide / 2, "#4F7BFF");
    text(cr, texts.project.get(), l.project.x, l.project.y, "#FFFFFF", 0.75);
    text(cr, texts.question.get(), l.question.x, l.question.y, "#FFFFFF", 1);
    text(cr, texts.command.get(), l.command.x, l.command.y, "#FFFFFF", 0.8);
    fill(cr, l.cancel, l.cancel.height / 2, "#FFFFFF", 0.16);
    label(cr, texts.cancel.get(), l.cancel, "#FFFFFF");
    fill(cr, l.ship, l.ship.height / 2, "#F2F2F2");
    label(cr, texts.ship.get(), l.ship, "#171717");

    cr->restore();
}

Cairo::RefPtr<Cairo::ImageSurface> PhoneMockup::image(double scale) {
    auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, static_cast<int>(std::ceil(width * scale)),
                                               static_cast<int>(std::ceil(height * scale)));
    auto cr = Cairo::Context::create(surface);
    cr->scale(scale, scale);
    draw(cr);
    surface->flush();
    return surface;
}

}  // namespace tarvish
