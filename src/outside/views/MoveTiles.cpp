/*
 * Builds the invite's tiles: small still pictures made of widgets, each set by tile() into a card
 * with a title and a subtitle. The chat, the pane grid and the guests are laid out at a larger
 * width and scaled down only when drawn, by one wrapper class; the dictation and grab pictures are
 * built directly at the picture's size with very small type. All of them rely on the style classes
 * that installStyle adds, which also dress the invite card and the sample terminal window. Widgets
 * are managed, so whichever container they are put into owns them.
 */
#include "outside/views/MoveTiles.hpp"

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/fixed.h>
#include <gtkmm/label.h>
#include <gtkmm/snapshot.h>

#include <cmath>

#include "kit/Palette.hpp"
#include "kit/views/Waveform.hpp"
#include "chat/ChatModel.hpp"
#include "chat/views/ChatBubble.hpp"
#include "chat/views/ChatOverlay.hpp"
#include "core/AppEngine.hpp"
#include "guests/Guest.hpp"
#include "hover/HoverLook.hpp"
#include "hover/views/AskedAnswerView.hpp"
#include "hover/views/HoverShapes.hpp"
#include "outside/views/SiteFonts.hpp"
#include "platform/views/Colour.hpp"
#include "platform/views/StyleSheet.hpp"

namespace tarvish::MoveTiles {

namespace {

constexpr const char* gradientFrom = "#3E6BF5";
constexpr const char* gradientTo = "#5B4FD8";
// The widths at which the shrunken pictures are laid out, before scaling. This one is a double so
// that pictureWidth / bubblesWidth keeps its fraction; showAllWidth is an int and is cast where it
// divides.
constexpr double bubblesWidth = 360;
constexpr double guestsWidth = 300;
constexpr int showAllWidth = 204;
// The dot's colour for a guest whose provider is not found.
constexpr const char* noDot = "#E8C547";

// The shrunken still picture of a view: laid out at one width and its full height, drawn scaled
// about the top-left corner, clipped to the tile's picture frame.
class Shrunk : public Gtk::Box {
public:
    Shrunk(Gtk::Widget* view, int width, double scale) : view_(view), width_(width), scale_(scale) {
        // Without the box's layout the functions below place the view.
        gtk_widget_set_layout_manager(GTK_WIDGET(gobj()), nullptr);
        append(*view_);
        set_overflow(Gtk::Overflow::HIDDEN);
        // The view inside may have working buttons; taking the box out of pointer picking takes
        // its children out as well.
        set_can_target(false);
        set_can_focus(false);
    }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
    // Asks for the picture frame's size whatever the view inside would like, so a long chat cannot
    // stretch its tile. A baseline of -1 means there is none.
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? pictureWidth : pictureHeight;
        minimumBaseline = naturalBaseline = -1;
    }
    // Ignores the size it was given: the view gets its layout width and the natural height that
    // goes with it, as if it stood at full size. What is too tall after scaling is cut off in the
    // drawing. The measuring also has to come first because GTK expects a widget to be measured
    // before it is allocated.
    void size_allocate_vfunc(int, int, int) override {
        int least = 0, height = 0, b1 = 0, b2 = 0;
        view_->measure(Gtk::Orientation::VERTICAL, width_, least, height, b1, b2);
        view_->size_allocate(Gtk::Allocation(0, 0, width_, std::max(least, height)), -1);
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        graphene_rect_t frame = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(pictureWidth), static_cast<float>(pictureHeight));
        // The clip is pushed before the scale, so it is in the tile's own points. Pushed after it,
        // the frame would shrink along with the view: at scale 0.5 only half the width and height
        // would show.
        gtk_snapshot_push_clip(snapshot->gobj(), &frame);
        gtk_snapshot_save(snapshot->gobj());
        gtk_snapshot_scale(snapshot->gobj(), static_cast<float>(scale_), static_cast<float>(scale_));
        snapshot_child(*view_, snapshot);
        gtk_snapshot_restore(snapshot->gobj());
        gtk_snapshot_pop(snapshot->gobj());
    }

private:
    // Not owned through this pointer: the constructor made the view a child of the box, and
    // snapshot_child needs it to stay one.
    Gtk::Widget* view_;
    int width_;
    double scale_;
};

// A filled circle of a colour, optionally outlined in white.
Gtk::DrawingArea* dot(const std::string& colour, int size, double ring = 0) {
    auto* d = Gtk::make_managed<Gtk::DrawingArea>();
    d->set_content_width(size);
    d->set_content_height(size);
    d->set_valign(Gtk::Align::CENTER);
    // The colour is copied into the function, which runs long after the caller's string may be
    // gone.
    d->set_draw_func([colour, ring](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        GdkRGBA c = rgba(colour);
        const double r = std::min(w, h) / 2.0;
        // A stroke lies half on each side of its path, so the path is drawn in by half the ring to
        // keep the outline inside the widget. For size 6 and ring 1.2 the radius is 3, the path
        // runs at 2.4 and the white line covers 1.8 to 3.
        cr->arc(w / 2.0, h / 2.0, r - ring / 2, 0, 2 * M_PI);
        cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
        // Keeps the path so that the ring can be stroked along the same circle. Without a ring
        // nothing uses it up, which is why it is cleared at the end.
        cr->fill_preserve();
        if (ring > 0) {
            cr->set_source_rgb(1, 1, 1);
            cr->set_line_width(ring);
            cr->stroke();
        }
        cr->begin_new_path();
    });
    return d;
}

// The user's sent message on the chat's blue gradient.
Gtk::Widget* sent(const std::string& text, const char* cssClass, int padX, int padY, double radius) {
    // The class sets the words' size and colour, while padding and radius come from the caller,
    // because one bubble is shrunk afterwards and the other is drawn as it is.
    auto* words = label(text, cssClass);
    ChatBubble::Look look{gradientFrom, std::string(gradientTo), radius, radius};
    return Gtk::make_managed<ChatBubble>(*words, look, padX, padY);
}

// One pane of "Show all".
Gtk::Widget* pane(const std::string& name, const std::string& dotColour, const std::string& first,
                  const std::string& second) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    column->add_css_class("move-pane");
    column->set_hexpand(true);
    column->set_vexpand(true);
    auto* head = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    head->append(*dot(dotColour, 5));
    head->append(*label(name, "move-pane-name"));
    column->append(*head);
    for (const auto& line : {first, second}) {
        auto* l = label(line, "move-pane-line");
        // An ellipsized label can become narrower than its text, so a long line is cut at its end
        // and does not push the pane wider.
        l->set_ellipsize(Pango::EllipsizeMode::END);
        l->set_single_line_mode(true);
        column->append(*l);
    }
    // An empty box that takes up the spare height and so holds the input strip at the pane's
    // bottom edge.
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_vexpand(true);
    column->append(*space);
    auto* input = Gtk::make_managed<Gtk::Box>();
    input->add_css_class("move-pane-input");
    input->set_size_request(-1, 7);
    column->append(*input);
    return column;
}

// The mic symbol of the dictation pill.
Gtk::DrawingArea* mic(const std::string& colour) {
    auto* d = Gtk::make_managed<Gtk::DrawingArea>();
    d->set_content_width(8);
    d->set_content_height(11);
    d->set_valign(Gtk::Align::CENTER);
    d->set_draw_func([colour](const Cairo::RefPtr<Cairo::Context>& cr, int w, int) {
        GdkRGBA c = rgba(colour);
        cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
        const double cx = w / 2.0;
        // The capsule, the cradle under it and the stand.
        cr->arc(cx, 2, 2, M_PI, 2 * M_PI);
        // Cairo's angles run clockwise on the screen, so the first arc is the top half and this
        // one the bottom half. Cairo joins the two with a line down the right side and close_path
        // adds the left one, giving a capsule from y = 0 to y = 7.
        cr->arc(cx, 5, 2, 0, M_PI);
        cr->close_path();
        cr->fill();
        cr->set_line_width(1.2);
        // With radius 3.4 and half the line's width, 0.6, the cradle reaches 4 points to each
        // side, exactly the widget's width of 8. Its lowest point is 5 + 3.4 = 8.4, where the
        // stand begins.
        cr->arc(cx, 5, 3.4, 0, M_PI);
        cr->stroke();
        cr->move_to(cx, 8.4);
        cr->line_to(cx, 10.5);
        cr->stroke();
    });
    return d;
}

// The locked selection of "Hover to grab".
Gtk::DrawingArea* selection() {
    auto* d = Gtk::make_managed<Gtk::DrawingArea>();
    d->set_content_width(136);
    d->set_content_height(44);
    d->set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        constexpr double r = 4;
        // Adds the outline to the current path, drawn in by the inset on all four sides. It is
        // called twice because fill() uses up the path.
        auto path = [&](double inset) {
            HoverShapes::roundedRect(cr->cobj(), HoverRect{inset, inset, w - 2 * inset, h - 2 * inset}, r);
        };
        GdkRGBA fill = rgba(HoverLook::strong), line = rgba(HoverLook::blue);
        path(0);
        cr->set_source_rgba(fill.red, fill.green, fill.blue, 0.38);
        cr->fill();
        // Half a point in, the line of width 1 covers the outermost point of the widget; at inset
        // 0 half of it would fall outside.
        path(0.5);
        cr->set_source_rgba(line.red, line.green, line.blue, line.alpha);
        cr->set_line_width(1);
        cr->stroke();
    });
    return d;
}

}  // namespace

void installStyle() {
    // The sheet below names the site's font families, so they are registered before it is
    // installed.
    SiteFonts::registerFonts();
    // The function captures nothing and reads the families and colours when it runs, so it does
    // not depend on anything local to this call.
    StyleSheet::install("move invite", [] {
        const std::string title = SiteFonts::titleFamily, text = SiteFonts::textFamily;
        return std::string() +
               // The tile card and its picture frame.
               ".move-tile { background: #0B0C11; border: 1px solid #1C1E26; border-radius: 14px; padding: 10px; }\n"
               ".move-picture { background: " + Palette::charcoal + "; border-radius: 10px; }\n"
               ".move-picture-line { border: 1px solid rgba(255,255,255,0.06); border-radius: 10px; }\n"
               ".move-tile-title { font-family: \"" + text + "\"; font-size: 14px; font-weight: 600; color: #F2F4FF; }\n"
               ".move-tile-subtitle { font-family: \"" + text + "\"; font-size: 12.5px; font-weight: 400; color: #8D96BA; }\n"
               // Show all.
               ".move-pane { background: " + Palette::charcoal + "; border-radius: 5px; padding: 6px;"
               " box-shadow: inset 0 0 0 0.5px rgba(255,255,255,0.1); }\n"
               ".move-pane-name { font-size: 8px; font-weight: 600; color: " + Palette::text + "; }\n"
               ".move-pane-line { font-family: monospace; font-size: 6.5px; color: #9A9A9A; }\n"
               ".move-pane-input { background: #2C2C2C; border-radius: 999px; }\n"
               // Add agents to chat, Speak.
               ".move-chip { font-size: 11px; font-weight: 500; color: " + Palette::text + "; }\n"
               ".move-sent-large { font-size: 12px; font-weight: 500; color: white; }\n"
               ".move-sent-small { font-size: 9px; font-weight: 500; color: white; }\n"
               ".move-dictation { background: #24304A; border-radius: 999px; padding: 0 10px; min-height: 26px; }\n"
               // Hover to grab.
               ".move-term-line { font-family: monospace; font-size: 7px; color: #BBBBBB; }\n"
               ".move-term-line.fail { color: #E08A8A; }\n"
               ".move-grab-panel { background: alpha(" + css(HoverLook::panel) + ", 0.92); border-radius: 4px; padding: 3px; }\n"
               ".move-grab-button { background: rgba(255,255,255,0.16); border-radius: 3px; font-size: 6.5px;"
               " font-weight: 600; color: white; min-width: 26px; min-height: 12px; }\n"
               ".move-note { font-size: 7px; font-weight: 500; color: " + Palette::dim + "; }\n"
               // The invite card.
               ".move-card-title { font-family: \"" + title + "\"; font-size: 40px; font-weight: 900;"
               " letter-spacing: -1.4px; color: #F2F4FF; }\n"
               ".move-card-subtitle { font-family: \"" + text + "\"; font-size: 16px; font-weight: 400; color: #B9C2E6; }\n"
               ".move-close { background: rgba(255,255,255,0.06); border-radius: 999px; min-width: 30px; min-height: 30px;"
               " padding: 0; border: none; box-shadow: none; }\n"
               ".move-close:hover { background: rgba(255,255,255,0.12); }\n"
               ".move-terminal { font-family: \"" + text + "\"; font-size: 14px; font-weight: 500; color: #C9D0EC;"
               " background: none; border: 1px solid #3A3F55; border-radius: 999px; padding: 0 18px; min-height: 40px;"
               " box-shadow: none; outline: none; }\n"
               ".move-terminal:active { background: rgba(255,255,255,0.06); }\n"
               ".move-launch { font-family: \"" + text + "\"; font-size: 15px; font-weight: 600; color: #141414;"
               " background: white; border: none; border-radius: 999px; padding: 0 26px; min-height: 46px;"
               " box-shadow: none; outline: none; }\n"
               ".move-launch:active { background: #DCDCDC; }\n"
               ".move-terminal label, .move-launch label { color: inherit; }\n"
               // The sample terminal window of the pictures.
               ".move-sample { background: #1E1E1E; }\n"
               ".move-sample-bar { background: #2A2A2A; padding: 0 14px; min-height: 30px; }\n"
               ".move-sample-title { font-size: 12.5px; font-weight: 500; color: " + Palette::text + "; }\n"
               ".move-sample-line { font-family: monospace; font-size: 13px; color: #CCCCCC; }\n"
               ".move-sample-line.pass { color: #8CC08C; }\n"
               ".move-invite-panel { background: " + Palette::charcoal + "; }\n";
    }, {true});
}

// The text is taken as it is, not as markup, so characters such as & and < need no escaping. The
// left alignment shows where a label is given more width than its text needs.
Gtk::Label* label(const std::string& text, const char* cssClass) {
    auto* l = Gtk::make_managed<Gtk::Label>(text);
    l->add_css_class(cssClass);
    l->set_xalign(0);
    return l;
}

// The width decides where the view's text wraps and the scale how large it appears; their product
// is the width on the tile, so the two have to be chosen together.
Gtk::Widget* small(Gtk::Widget* view, int width, double scale) { return Gtk::make_managed<Shrunk>(view, width, scale); }

Gtk::Widget* bubbles() {
    const std::vector<ChatItem> items = {
        ChatItem{"u", ChatItem::You{"Fix the checkout total"}, std::nullopt},
        ChatItem{"w", ChatItem::Work{{ChatItem::Step{"s", "Edited checkout.ts", "", false}}}, std::nullopt},
        ChatItem{"c", ChatItem::Claude{"Done: the discount comes off before tax now.", false}, std::nullopt},
    };
    // The overlay takes the model by reference and this shared_ptr ends with the function, so the
    // owner option is what hands the model on with the overlay.
    auto model = std::make_shared<ChatModel>(items, 2000);
    ChatOverlay::Options options;
    options.still = true;
    options.owner = model;
    // The empty weak_ptr locks to null: there is no session behind this sample chat.
    auto* overlay = Gtk::make_managed<ChatOverlay>(*model, std::weak_ptr<Session>(), &appEngine(), options);
    return small(overlay, static_cast<int>(bubblesWidth), pictureWidth / bubblesWidth);
}

Gtk::Widget* showAll() {
    struct Pane {
        const char* name;
        const char* dot;
        const char* first;
        const char* second;
    };
    const Pane panes[] = {
        {"shop-api", "#E8C547", "\u23FA Bash(npm test)", "  \u23BF 24 passed"},
        {"site", "#6E8BFF", "\u23FA Deployed preview", "  \u23BF ready"},
        {"docs", "#8CC08C", "astro dev", "localhost:4321"},
        {"app", "#E08A8A", "\u23FA Update(App.swift)", "  \u23BF 2 lines"},
    };
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    // The margin counts towards the layout width: 204 - 2 × 6 leaves 192 for a row, and with the
    // gap of 4 each pane is 94 wide before shrinking.
    column->set_margin(6);
    // Equal rows, and equal cells within each row, keep the grid even however long the panes'
    // texts are.
    column->set_homogeneous(true);
    for (int row = 0; row < 2; ++row) {
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        line->set_homogeneous(true);
        for (int col = 0; col < 2; ++col) {
            // Fills the grid row by row: row 1, column 0 is index 2, so "docs" and "app" form the
            // lower row.
            const Pane& p = panes[row * 2 + col];
            line->append(*pane(p.name, p.dot, p.first, p.second));
        }
        column->append(*line);
    }
    // Four panes need more height than the tile has at these text sizes: they are laid out a
    // little wider and shrunk to fit, as the other chat pictures are.
    return small(column, showAllWidth, pictureWidth / static_cast<double>(showAllWidth));
}

Gtk::Widget* guests() {
    const AskedAnswer answer = AskedAnswer::contextAnswer("x", "grok:grok-4.7", "Looks ready. Add one test for a 100% code.",
                                                          std::chrono::system_clock::now());

    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    column->set_margin(10);
    auto* chips = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    for (const char* guest : {"chatgpt", "grok", "gemini"}) {
        auto* chip = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        // The lookup can come back empty, and the chip then takes the fallback colour so that it
        // still has a dot.
        auto provider = Guest::info(Guest::provider(guest));
        chip->append(*dot(provider ? provider->dot : std::string(noDot), 7));
        chip->append(*label(Guest::name(guest), "move-chip"));
        chips->append(*chip);
    }
    column->append(*chips);
    // Sizes here are twice what the tile shows: at scale 0.5 the padding of 10 and 6 appears as 5
    // and 3, and the 12 px type as 6.
    auto* message = sent("@grok ready to ship?", "move-sent-large", 10, 6, 10);
    message->set_halign(Gtk::Align::START);
    column->append(*message);
    auto* view = Gtk::make_managed<AskedAnswerView>(answer, false, true);
    column->append(*Gtk::make_managed<BubbleFrame>(*view, true, false));
    // 300 points at 0.5 make a picture 150 points wide.
    return small(column, static_cast<int>(guestsWidth), 0.5);
}

Gtk::Widget* speak() {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    column->set_size_request(pictureWidth, pictureHeight);
    column->set_valign(Gtk::Align::CENTER);
    // This empty box and its twin at the end share the spare height equally, which keeps the
    // message and the pill in the middle of the picture.
    auto* top = Gtk::make_managed<Gtk::Box>();
    top->set_vexpand(true);
    column->append(*top);
    auto* message = sent("Make the button bigger", "move-sent-small", 8, 5, 8);
    message->set_halign(Gtk::Align::CENTER);
    column->append(*message);
    auto* pill = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    pill->add_css_class("move-dictation");
    pill->set_halign(Gtk::Align::CENTER);
    pill->append(*mic("#9DB6FF"));
    auto* levels = Gtk::make_managed<Waveform>();
    std::vector<float> shown;
    // Lowers the sample levels to a calmer wave: the highest, 0.9, becomes 0.495 and the lowest,
    // 0.2, becomes 0.11.
    for (float level : {0.2f, 0.5f, 0.8f, 0.4f, 0.9f, 0.6f, 0.3f, 0.7f, 0.5f, 0.25f, 0.6f, 0.4f}) shown.push_back(level * 0.55f);
    levels->set(shown);
    levels->set_size_request(70, 18);
    levels->set_content_width(70);
    levels->set_content_height(18);
    pill->append(*levels);
    column->append(*pill);
    auto* bottom = Gtk::make_managed<Gtk::Box>();
    bottom->set_vexpand(true);
    column->append(*bottom);
    // This picture does not go through the shrinking box, so it has to leave pointer picking by
    // itself.
    column->set_can_target(false);
    return column;
}

Gtk::Widget* grab() {
    // Children of a Fixed are drawn in the order they are put, so the selection lies over the
    // lines and the panel and the dot over the selection.
    auto* fixed = Gtk::make_managed<Gtk::Fixed>();
    fixed->set_size_request(pictureWidth, pictureHeight);
    fixed->set_overflow(Gtk::Overflow::HIDDEN);
    auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    for (const char* text :
         {"\u23FA Bash(npm test)", "  \u23BF  PASS  cart.test", "     FAIL  checkout", "     1 failed, 23 passed"}) {
        auto* l = label(text, "move-term-line");
        // Marks only the checkout line; "1 failed" is in lower case and does not match.
        if (std::string(text).find("FAIL") != std::string::npos) l->add_css_class("fail");
        lines->append(*l);
    }
    fixed->put(*lines, 10, 24);
    // The selection starts 3 points left of and above the lines and, at 136 × 44, reaches to x =
    // 143 and y = 65.
    fixed->put(*selection(), 7, 21);
    auto* panel = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    panel->add_css_class("move-grab-panel");
    for (const char* name : {"Copy", "Ask"}) {
        auto* b = Gtk::make_managed<Gtk::Label>(name);
        b->add_css_class("move-grab-button");
        panel->append(*b);
    }
    // The panel is at least 32 wide, a button's 26 plus the padding of 3 on both sides, so from
    // 108 it covers the right end of the selection.
    fixed->put(*panel, 108, 24);
    // At (4, 18) a dot of size 6 has its centre at (7, 21), exactly the selection's top left
    // corner. Moving one means moving the other.
    fixed->put(*dot(HoverLook::strong, 6, 1.2), 4, 18);
    fixed->put(*label("Copied clean", "move-note"), 10, 80);
    fixed->set_can_target(false);
    return fixed;
}

// Wraps a picture of the fixed size into its card and installs the style itself, so a caller needs
// no set-up first. The card takes over the picture as part of its own tree.
Gtk::Widget* tile(const std::string& title, const std::string& subtitle, Gtk::Widget* picture) {
    SiteFonts::registerFonts();
    installStyle();
    auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    card->add_css_class("move-tile");
    card->set_size_request(tileWidth, -1);
    card->set_hexpand(false);
    // Keeps the card at its own height when the row it stands in is taller.
    card->set_valign(Gtk::Align::START);
    card->set_overflow(Gtk::Overflow::HIDDEN);

    // The picture on its ground, clipped to the frame's corners, its line over it.
    auto* frame = Gtk::make_managed<Gtk::Box>();
    frame->add_css_class("move-picture");
    frame->set_overflow(Gtk::Overflow::HIDDEN);
    frame->set_size_request(pictureWidth, pictureHeight);
    frame->set_halign(Gtk::Align::START);
    auto* line = Gtk::make_managed<Gtk::Box>();
    line->add_css_class("move-picture-line");
    line->set_hexpand(true);
    auto* stack = Gtk::make_managed<Gtk::Fixed>();
    stack->set_size_request(pictureWidth, pictureHeight);
    picture->set_halign(Gtk::Align::CENTER);
    picture->set_valign(Gtk::Align::CENTER);
    stack->put(*picture, 0, 0);
    // The line box has no content to give it a size, so it asks for the picture's full size; being
    // put last, it draws its border over the picture.
    line->set_size_request(pictureWidth, pictureHeight);
    stack->put(*line, 0, 0);
    frame->append(*stack);
    // Set on the frame, so the picture takes no clicks whatever widgets it is made of.
    frame->set_can_target(false);
    card->append(*frame);

    auto* heading = label(title, "move-tile-title");
    heading->set_margin_top(12);
    card->append(*heading);
    auto* under = label(subtitle, "move-tile-subtitle");
    under->set_margin_top(3);
    under->set_wrap(true);
    under->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // Limits the width the label asks for, so a long subtitle wraps and does not widen the card,
    // while the size request below keeps it at least as wide as the picture. WORD_CHAR breaks
    // inside a word only when the word does not fit on a line.
    under->set_max_width_chars(20);
    under->set_size_request(pictureWidth, -1);
    card->append(*under);
    return card;
}

}  // namespace tarvish::MoveTiles
