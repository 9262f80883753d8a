/*
 * Builds a sample terminal window with the invite's modal root laid over it and hands that widget
 * tree to PictureRenderer, which writes it as a PNG. Both picture modes end in render: one calls
 * it once with the invite fully open, the other once for each entry of MoveMotion::frames().
 * render needs a default display and sets up pictures-only mode, fonts and styles before it builds
 * a widget. guestsTile takes its own way, drawing one tile from MoveTiles into a temporary file
 * just to learn whether that works.
 */
#include "outside/views/MovePicture.hpp"

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/snapshot.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include <unistd.h>

#include "platform/views/PictureRenderer.hpp"
#include "outside/MoveMotion.hpp"
#include "outside/views/MoveInviteView.hpp"
#include "outside/views/MoveTiles.hpp"
#include "outside/views/SiteFonts.hpp"
#include "platform/ProcessMode.hpp"
#include "platform/views/Colour.hpp"

namespace tarvish::MovePicture {

namespace {

// Window and margins must add up to the scene's size in the header: 1240 + 2 × 40 = 1320 and 760 +
// 2 × 40 = 840.
constexpr int windowWidth = 1240;
constexpr int windowHeight = 760;
constexpr int sceneMargin = 40;
constexpr double windowRadius = 10;

// The scene's ground: a gradient from the top left to the bottom right, under its one child.
class Scene : public Gtk::Box {
public:
    Scene() { set_size_request(sceneWidth, sceneHeight); }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const float w = static_cast<float>(get_width()), h = static_cast<float>(get_height());
        graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, w, h);
        graphene_point_t from = GRAPHENE_POINT_INIT(0, 0), to = GRAPHENE_POINT_INIT(w, h);
        GskColorStop stops[2] = {{0, rgba("#2B3A67")}, {1, rgba("#151A2C")}};
        gtk_snapshot_append_linear_gradient(snapshot->gobj(), &all, &from, &to, stops, 2);
        // The base class draws the child, so it has to come after the gradient; the other way
        // round the ground would cover the window.
        Gtk::Box::snapshot_vfunc(snapshot);
    }
};

// The window clipped to its rounded corners.
class Rounded : public Gtk::Overlay {
protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
        GskRoundedRect shape;
        gsk_rounded_rect_init_from_rect(&shape, &all, windowRadius);
        // The clip stays pushed while the base class draws the child and its overlays, so the
        // invite's backdrop gets the rounded corners too. Each push needs its pop before the
        // function returns.
        gtk_snapshot_push_rounded_clip(snapshot->gobj(), &shape);
        Gtk::Overlay::snapshot_vfunc(snapshot);
        gtk_snapshot_pop(snapshot->gobj());
    }
};

Gtk::Widget* dotOf(const char* colour) {
    auto* d = Gtk::make_managed<Gtk::DrawingArea>();
    d->set_content_width(12);
    d->set_content_height(12);
    d->set_valign(Gtk::Align::CENTER);
    // The function keeps the bare pointer and runs later, at drawing time, so the colour must
    // outlive the widget. The callers pass string literals, which do.
    d->set_draw_func([colour](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        GdkRGBA c = rgba(colour);
        cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * M_PI);
        cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
        cr->fill();
    });
    return d;
}

// The sample terminal window the invite is drawn over.
Gtk::Widget* terminalWindow() {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    column->add_css_class("move-sample");
    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    bar->add_css_class("move-sample-bar");
    for (const char* c : {"#FF5F57", "#FEBC2E", "#28C840"}) bar->append(*dotOf(c));
    auto* title = Gtk::make_managed<Gtk::Label>("shop \u2014 claude \u2014 140\u00d744");
    title->add_css_class("move-sample-title");
    title->set_hexpand(true);
    bar->append(*title);
    // An empty box as wide as the three dots with their gaps, 3 × 12 + 2 × 8 = 52, so that the
    // expanding title between them is centred on the window.
    auto* balance = Gtk::make_managed<Gtk::Box>();
    balance->set_size_request(52, 1);
    bar->append(*balance);
    column->append(*bar);

    auto* body = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    body->set_margin(14);
    body->set_vexpand(true);
    for (const char* line : {"\u23FA Bash(npm test)", "  \u23BF  PASS  src/cart.test.ts", "     PASS  src/checkout.test.ts",
                             "     Tests: 24 passed, 24 total", "",
                             "\u23FA All 24 tests pass. The discount now comes off before tax.", "", "> /tarvish",
                             "  \u23BF  Tarvish active"}) {
        const std::string text = line;
        auto* l = Gtk::make_managed<Gtk::Label>(text.empty() ? std::string(" ") : text);
        l->add_css_class("move-sample-line");
        // The match is case-sensitive: the two test file lines turn green, while "All 24 tests
        // pass" keeps the plain colour.
        if (text.find("PASS") != std::string::npos) l->add_css_class("pass");
        l->set_xalign(0);
        body->append(*l);
    }
    column->append(*body);
    return column;
}

// The numbers given for progress and backdrop place the card, so no animation has to run before
// the picture is taken. The actions are left empty because nobody presses a button in a picture.
Gtk::Widget* scene(double progress, double backdrop) {
    auto model = std::make_shared<MoveInviteModel>();
    model->present();
    auto* window = Gtk::make_managed<Rounded>();
    window->set_size_request(windowWidth, windowHeight);
    window->set_child(*terminalWindow());
    auto* root = Gtk::make_managed<MoveModalRoot>(model, MoveInvite::Actions{}, progress, backdrop, true);
    root->set_size_request(windowWidth, windowHeight);
    window->add_overlay(*root);
    window->set_margin(sceneMargin);
    auto* ground = Gtk::make_managed<Scene>();
    ground->append(*window);
    return ground;
}

}  // namespace

bool render(const std::string& path, double progress, double backdrop) {
    if (!Gdk::Display::get_default()) return false;
    // This stays on after render returns.
    ProcessMode::setPicturesOnly(true);
    SiteFonts::registerFonts();
    MoveTiles::installStyle();
    return PictureRenderer::render(scene(progress, backdrop), sceneWidth, sceneHeight, path);
}

bool renderFrames(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    bool all = true;
    int index = 0;
    // A frame that fails does not end the loop. The index still moves on, so a file's number is
    // always its frame's place in the list, and the result is false at the end.
    for (const auto& frame : MoveMotion::frames()) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.png", index++);
        if (!render((std::filesystem::path(folder) / name).string(), frame.progress, frame.backdrop)) all = false;
    }
    return all;
}

bool guestsTile() {
    if (!Gdk::Display::get_default()) return false;
    MoveTiles::installStyle();
    // The process id in the name keeps two processes running at once from writing the same file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tarvish-guests-tile-" + std::to_string(::getpid()) + ".png")).string();
    const bool drawn = PictureRenderer::render(MoveTiles::guests(), MoveTiles::pictureWidth, MoveTiles::pictureHeight, path);
    std::error_code ec;
    // With the error code given, a file that is missing or cannot be removed does not throw, and
    // the result depends on the drawing alone.
    std::filesystem::remove(path, ec);
    return drawn;
}

ModeResult renderMode(const ModeCall& call) { return render(*call.after(), 1, 1); }

ModeResult renderFramesMode(const ModeCall& call) {
    const std::string folder = *call.after();
    const bool written = renderFrames(folder);
    // The 95 is plain text, not counted from the frames, so it has to be changed together with the
    // list in MoveMotion.
    if (written) std::cout << "wrote 95 frames to " << folder << std::endl;
    else std::cout << "could not draw every frame of the move picture" << std::endl;
    return written;
}

}  // namespace tarvish::MovePicture
