#include "platform/views/PictureRenderer.hpp"

#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>

#include "platform/Log.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish::PictureRenderer {
namespace {

// Frames to wait before drawing, so that layout and fonts have settled.
constexpr int settleFrames = 3;
constexpr double giveUpSeconds = 10;

}  // namespace

namespace {

// Draws the widget (w × h) placed at (x, y) in an area of areaW × areaH, at scale 2.
Glib::RefPtr<Gdk::Texture> draw(Gtk::Widget& widget, int w, int h, double x, double y, int areaW, int areaH,
                                const std::optional<Gdk::RGBA>& background) {
    if (w <= 0 || h <= 0 || areaW <= 0 || areaH <= 0) return {};
    GdkPaintable* paintable = gtk_widget_paintable_new(widget.gobj());
    GtkSnapshot* snap = gtk_snapshot_new();
    gtk_snapshot_scale(snap, scale, scale);
    if (background) {
        graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(areaW), static_cast<float>(areaH));
        gtk_snapshot_append_color(snap, background->gobj(), &all);
    }
    graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    gtk_snapshot_translate(snap, &at);
    gdk_paintable_snapshot(paintable, snap, w, h);
    GskRenderNode* node = gtk_snapshot_free_to_node(snap);
    g_object_unref(paintable);
    if (!node) return {};
    GskRenderer* renderer = gsk_cairo_renderer_new();
    GError* error = nullptr;
    GdkTexture* texture = nullptr;
    if (gsk_renderer_realize(renderer, nullptr, &error)) {
        graphene_rect_t viewport =
            GRAPHENE_RECT_INIT(0, 0, static_cast<float>(areaW * scale), static_cast<float>(areaH * scale));
        texture = gsk_renderer_render_texture(renderer, node, &viewport);
        gsk_renderer_unrealize(renderer);
    } else {
        systemLog(std::string("Tarvish picture: ") + (error ? error->message : "no renderer"));
        g_clear_error(&error);
    }
    g_object_unref(renderer);
    gsk_render_node_unref(node);
    return texture ? Glib::wrap(texture) : Glib::RefPtr<Gdk::Texture>();
}

}  // namespace

Glib::RefPtr<Gdk::Texture> picture(Gtk::Widget& widget, const std::optional<Gdk::RGBA>& background) {
    const int w = widget.get_width(), h = widget.get_height();
    return draw(widget, w, h, 0, 0, w, h, background);
}

Glib::RefPtr<Gdk::Texture> windowPicture(Gtk::Window& window) {
    auto surface = window.get_surface();
    if (!surface || !window.get_mapped()) return {};
    // The surface is the frame: the window's widgets lie inside it at the surface transform
    // (the margin GTK keeps around a window that draws its own decorations).
    double x = 0, y = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window.gobj()), &x, &y);
    return draw(window, window.get_width(), window.get_height(), x, y, surface->get_width(), surface->get_height(),
                std::nullopt);
}

bool snapshot(Gtk::Widget& widget, const std::string& path) {
    auto texture = picture(widget);
    return texture && gdk_texture_save_to_png(texture->gobj(), path.c_str());
}

namespace {

// One picture being drawn: its window, what to draw, and who hears the outcome.
struct State {
    Gtk::Window* window;
    Gtk::Widget* widget;
    std::string path;
    std::function<void(bool)> done;
    int frames = 0;
    bool finished = false;
    void finishOnce(bool ok) {
        if (finished) return;
        finished = true;
        auto* w = window;
        MainQueue::post([w] {
            w->destroy();
            delete w;
        });
        if (done) done(ok);
    }
};

// Held by the frame clock's after-paint handler until it runs once.
struct PaintHook {
    std::function<void()> fn;
    gulong handler = 0;
};

void paintHandler(GdkFrameClock* clock, gpointer data) {
    auto* hook = static_cast<PaintHook*>(data);
    std::function<void()> fn = std::move(hook->fn);
    g_signal_handler_disconnect(clock, hook->handler);  // frees hook
    try {
        if (fn) fn();
    } catch (const std::exception& e) {
        systemLog(std::string("Tarvish picture: ") + e.what());
    }
}

}  // namespace

void afterPaint(Gtk::Widget& widget, std::function<void()> fn) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget.gobj());
    if (!clock) return;
    auto* hook = new PaintHook{std::move(fn)};
    hook->handler = g_signal_connect_data(
        clock, "after-paint", G_CALLBACK(paintHandler), hook,
        [](gpointer data, GClosure*) { delete static_cast<PaintHook*>(data); }, GConnectFlags(0));
    widget.queue_draw();
}

void renderAsync(Gtk::Widget* widget, int width, int height, const std::string& path, std::function<void(bool)> done) {
    auto* window = new Gtk::Window();
    window->set_decorated(false);
    window->set_resizable(false);
    window->set_default_size(width, height);
    widget->set_size_request(width, height);
    window->set_child(*widget);
    window->present();
    auto state = std::make_shared<State>(State{window, widget, path, std::move(done)});
    // A widget's drawing is kept only until something asks for a new one, and a frame's update
    // phase (where ticks run) comes before its paint: the picture is taken right after a paint,
    // when every widget's drawing is fresh, once layout and fonts had a few frames to settle.
    widget->add_tick_callback([state](const Glib::RefPtr<Gdk::FrameClock>&) {
        if (state->finished) return false;
        if (++state->frames < settleFrames) return true;
        std::weak_ptr<State> weak = state;
        afterPaint(*state->widget, [weak] {
            auto s = weak.lock();
            if (s && !s->finished) s->finishOnce(snapshot(*s->widget, s->path));
        });
        return false;
    });
    // A window that never draws (no display) must still answer.
    MainQueue::afterDetached(giveUpSeconds, [state] { state->finishOnce(false); });
}

bool renderFitted(Gtk::Widget* widget, int width, const std::string& path) {
    // The extra reference keeps the widget alive between the probe window and the picture's.
    g_object_ref(widget->gobj());
    int height = 0;
    {
        Gtk::Window probe;
        probe.set_child(*widget);
        int minimum = 0, natural = 0, minBase = 0, natBase = 0;
        widget->measure(Gtk::Orientation::VERTICAL, width, minimum, natural, minBase, natBase);
        height = std::max(minimum, natural);
        probe.unset_child();
    }
    bool written = render(widget, width, height, path);
    g_object_unref(widget->gobj());
    return written;
}

bool render(Gtk::Widget* widget, int width, int height, const std::string& path) {
    std::optional<bool> result;
    renderAsync(widget, width, height, path, [&result](bool ok) { result = ok; });
    MainQueue::runUntil([&result] { return result.has_value(); }, giveUpSeconds + 1);
    MainQueue::runUntil([] { return false; }, 0.05);  // let the window go
    return result.value_or(false);
}

}  // namespace tarvish::PictureRenderer
