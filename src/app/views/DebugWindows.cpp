#include "app/views/DebugWindows.hpp"

#include <gdkmm/display.h>
#include <giomm/application.h>
#include <gtk/gtk.h>
#include <gtkmm/label.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.hpp"
#include "chat/ChatModel.hpp"
#include "chat/views/ChatOverlay.hpp"
#include "chat/views/GrabView.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "core/CoreEngine.hpp"
#include "hover/views/HoverLayer.hpp"
#include "platform/MainQueue.hpp"
#include "phone/views/PhonePairingWindow.hpp"
#include "platform/Trace.hpp"
#include "platform/views/PressShown.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/views/TarvishTerminalView.hpp"
#include "setup/FirstRun.hpp"
#include "setup/views/FirstRunView.hpp"
#include "windows/WindowContext.hpp"
#include "windows/views/MainRootView.hpp"
#include "windows/views/MainWindow.hpp"
#include "windows/views/TabStrip.hpp"

namespace tarvish::DebugWindows {
namespace {

using Reply = AppState::Reply;

constexpr const char* okReply = R"({"ok":true})";
constexpr const char* renderFailedReply = R"({"error":"render failed"})";
constexpr const char* noWindowReply = R"({"error":"no window"})";
constexpr const char* noSuchWindowReply = R"({"error":"no such window"})";
constexpr const char* defaultPicture = "/tmp/tx.png";
constexpr const char* defaultSnapshot = "/tmp/tarvish-snapshot.png";
constexpr const char* listeningTranscript = "Add a button that opens my Stripe test payments";
constexpr int listeningLevels = 30;
// A picture side larger than this is taken as this (a texture of it is already 256 MB).
constexpr int largestSide = 8192;

// A side of the picture from the request: a number, rounded, at least 1; else the fallback.
int side(const JSONValue& request, const char* key, int fallback) {
    auto value = request.numberAt(key);
    if (!value || !std::isfinite(*value)) return fallback;
    return static_cast<int>(std::clamp(std::round(*value), 1.0, static_cast<double>(largestSide)));
}

// Writes the picture to the path as given; a file that cannot be written is not reported.
void save(const Glib::RefPtr<Gdk::Texture>& texture, const std::string& path) {
    if (!gdk_texture_save_to_png(texture->gobj(), path.c_str())) trace("debug picture not written: " + path);
}

// Opens one tab per project folder the request lists when no tab is open, without bringing
// any window forward.
void openTabs(AppState& app, const JSONValue& request, const std::optional<std::string>& command) {
    if (!app.order.get().empty()) return;
    auto projects = request["projects"];
    if (!projects || !projects->isArray()) return;
    struct SetAside {
        AppState& app;
        std::function<void(Session&)> factory = std::move(app.windowFactory);
        ~SetAside() { app.windowFactory = std::move(factory); }
    } setAside{app};
    app.windowFactory = nullptr;
    for (const auto& project : *projects->arrayItems())
        if (auto folder = project.string()) app.newSession(*folder, command);
}

// The states of the first tab's bar that a picture of the main window can show.
void dressFirstBar(AppState& app, const JSONValue& request) {
    const auto& order = app.order.get();
    if (order.empty()) return;
    auto bar = app.ui(order.front());
    if (!bar) return;
    if (request.boolAt("newButton") == std::optional<bool>(true)) {
        bar->pendingNewAction = true;
        if (auto item = app.engine().newActionItem()) bar->activate(*item, std::nullopt, std::nullopt, false);
    }
    if (auto question = request.stringAt("askDemo"))
        bar->putQuestion({*question, {"Open", "Not now"}}, [](std::optional<std::string>) {});
    if (request.boolAt("listening") == std::optional<bool>(true)) {
        bar->listening.set(true);
        bar->transcript.set(listeningTranscript);
        std::vector<float> levels;
        for (int i = 0; i < listeningLevels; ++i)
            levels.push_back(static_cast<float>(std::fabs(std::sin(0.55 * i)) * 0.75 + 0.15));
        bar->levels.set(std::move(levels));
    }
}

// A picture's root view took the shown terminal into its own slot: the main windows take it back.
void reclaimTerminals() {
    for (auto* window : Gtk::Window::list_toplevels())
        if (auto* main = dynamic_cast<MainWindow*>(window)) main->root().terminalSlot().claim();
}

using Pending = std::shared_ptr<std::function<void()>>;

// Runs what is pending, once.
void runPending(const Pending& pending) {
    if (!pending || !*pending) return;
    auto fn = std::move(*pending);
    *pending = nullptr;
    fn();
}

// The frame clock's after-paint handler: waits weakly for one paint.
struct PaintWait {
    std::weak_ptr<std::function<void()>> pending;
    gulong handler = 0;
};

void afterPaintHandler(GdkFrameClock* clock, gpointer data) {
    auto* wait = static_cast<PaintWait*>(data);
    Pending pending = wait->pending.lock();
    g_signal_handler_disconnect(clock, wait->handler);  // frees wait
    try {
        runPending(pending);
    } catch (const std::exception& e) {
        trace(std::string("debug picture failed: ") + e.what());
    }
}

// Runs fn right after the window's next paint, when every widget's drawing is fresh (a picture
// draws what each widget last painted), or after a second when the window paints no more.
void afterPaint(Gtk::Window& window, std::function<void()> fn) {
    auto pending = std::make_shared<std::function<void()>>(std::move(fn));
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    if (!clock) return runPending(pending);
    auto* wait = new PaintWait{pending};
    wait->handler = g_signal_connect_data(
        clock, "after-paint", G_CALLBACK(afterPaintHandler), wait,
        [](gpointer data, GClosure*) { delete static_cast<PaintWait*>(data); }, GConnectFlags(0));
    MainQueue::afterDetached(1.0, [pending] { runPending(pending); });
    window.queue_draw();
}

// Shows a window made for a picture, then draws it (its root view alone when one is given, else
// the whole window) after the views had time to lay out and draw, lets the window go and
// replies. The state is held until then: the window's views refer to it.
void drawLater(std::shared_ptr<AppState> app, Gtk::Window* window, Gtk::Widget* root, std::string path,
               Reply reply) {
    // The picture's window stays until it is drawn, whatever is clicked in it.
    window->signal_close_request().connect([] { return true; }, false);
    window->present();
    MainQueue::afterDetached(settleSeconds, [app, window, root, path, reply] {
        afterPaint(*window, [app, window, root, path, reply] {
            auto texture = root ? PictureRenderer::picture(*root) : PictureRenderer::windowPicture(*window);
            if (texture) save(texture, path);
            window->destroy();
            delete window;
            reclaimTerminals();
            reply(std::string(texture ? okReply : renderFailedReply));
        });
    });
}

bool render(const std::shared_ptr<AppState>& app, const JSONValue& request, Reply& reply) {
    const std::string view = request.stringOr("view");
    const std::string path = request.stringOr("path", defaultPicture);
    if (view == "main") {
        openTabs(*app, request, std::nullopt);
        const int w = side(request, "w", 1100), h = side(request, "h", 700);
        auto* window = new Gtk::Window();
        window->set_decorated(false);
        window->set_default_size(w, h);
        auto* root = Gtk::make_managed<MainRootView>(app->windowContext(), true);
        root->set_size_request(w, h);
        window->set_child(*root);
        drawLater(app, window, root, path, reply);
        return true;
    }
    if (view == "onboarding" || view == "onboarding2") {
        // The first-run window's two steps; a picture never runs the terminal setup.
        auto model = std::make_unique<FirstRun>(app->toolCatalog(), FirstRun::Hooks{[] { return true; }, {}});
        if (view == "onboarding2") model->next();
        auto* window = new Gtk::Window();
        window->set_decorated(false);
        auto* root = Gtk::make_managed<FirstRunView>(std::move(model));
        window->set_child(*root);
        drawLater(app, window, root, path, reply);
        return true;
    }
    if (view == "mainwindow") {
        openTabs(*app, request, request.stringAt("command"));
        if (auto on = request.boolAt("bubbles")) app->setBubbles(*on);
        dressFirstBar(*app, request);
        if (!Gdk::Display::get_default()) {
            reply(std::string(noWindowReply));
            return true;
        }
        const int w = side(request, "w", 1100), h = side(request, "h", 300);
        auto* window = new MainWindow(app->windowContext());
        // This size, whatever the remembered frame of the main window says.
        window->unfullscreen();
        window->unmaximize();
        window->set_default_size(w, h);
        // The whole window: its tab strip is its title bar.
        drawLater(app, window, nullptr, path, reply);
        return true;
    }
    return false;  // no other view in this build: the command answers that it cannot draw it
}

// The visible window that shows the session's terminal, if any.
Gtk::Window* windowShowing(const Session& session) {
    auto* view = dynamic_cast<Gtk::Widget*>(session.terminal.get());
    if (!view) return nullptr;
    GtkRoot* root = gtk_widget_get_root(view->gobj());
    if (!root || !GTK_IS_WINDOW(root)) return nullptr;
    Gtk::Window* window = Glib::wrap(GTK_WINDOW(root));
    return window && window->get_visible() ? window : nullptr;
}

// The chat shown over the session's terminal in its main window, if any.
ChatOverlay* chatShown(const Session& session) {
    auto* main = dynamic_cast<MainWindow*>(windowShowing(session));
    ChatOverlay* chat = main ? main->root().chat() : nullptr;
    return chat && chat->get_visible() ? chat : nullptr;
}

// The first button on screen under `root` that shows the label: the bar of one selected bubble,
// not the unshown bars of the others.
Gtk::Button* mappedButtonShowing(Gtk::Widget& root, const std::string& label) {
    if (!root.get_mapped()) return nullptr;
    if (auto* button = dynamic_cast<Gtk::Button*>(&root); button && showsText(*button, label)) return button;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto* button = mappedButtonShowing(*child, label)) return button;
    return nullptr;
}

// Presses a button of the chat shown over the session's terminal in its main window.
bool pressInChat(const Session& session, const std::string& label) {
    ChatOverlay* chat = chatShown(session);
    auto* button = chat ? mappedButtonShowing(*chat, label) : nullptr;
    if (!button) return false;
    button->activate();
    return true;
}

// The chat's selectable bubbles, top first, where they are in the window's surface (what the X
// pointer moves over), each with its id, the text of the user's or Claude's message it shows,
// and whether it shows its outline or is selected.
JSONValue chatBubbles(const Session& session) {
    JSONValue::Array out;
    ChatOverlay* chat = chatShown(session);
    auto* native = chat ? chat->get_native() : nullptr;
    if (!native) return JSONValue(std::move(out));
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native->gobj(), &sx, &sy);
    auto& top = *dynamic_cast<Gtk::Widget*>(native);
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
        if (!widget.get_mapped()) return;
        if (auto* bubble = dynamic_cast<GrabView*>(&widget)) {
            std::string text;
            for (const auto& item : chat->model().items.get()) {
                if (item.id != bubble->grab().id()) continue;
                if (const auto* you = std::get_if<ChatItem::You>(&item.kind)) text = you->text;
                if (const auto* claude = std::get_if<ChatItem::Claude>(&item.kind)) text = claude->text;
            }
            double x = 0, y = 0;
            if (bubble->translate_coordinates(top, 0, 0, x, y))
                out.push_back(JSONValue::object({{"id", bubble->grab().id()},
                                                 {"text", text},
                                                 {"x", x + sx},
                                                 {"y", y + sy},
                                                 {"width", bubble->get_width()},
                                                 {"height", bubble->get_height()},
                                                 {"ghost", bubble->grab().ghost()},
                                                 {"selected", bubble->grab().selected()}}));
        }
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
    };
    walk(*chat);
    return JSONValue(std::move(out));
}

// The first visible window with this title.
Gtk::Window* windowTitled(const std::string& title) {
    for (auto* window : Gtk::Window::list_toplevels())
        if (window->get_visible() && std::string(window->get_title()) == title) return window;
    return nullptr;
}

// Draws the window's content (over the background when given) once the window has painted, and
// replies. The window is looked up again then: it may have gone meanwhile.
void drawContent(Gtk::Window& shown, std::function<Gtk::Window*()> find, std::optional<Gdk::RGBA> background,
                 std::string path, const char* failure, Reply reply) {
    afterPaint(shown, [find, background, path, failure, reply] {
        auto* window = find();
        auto* content = window ? window->get_child() : nullptr;
        auto texture = content ? PictureRenderer::picture(*content, background) : Glib::RefPtr<Gdk::Texture>();
        if (texture) save(texture, path);
        reply(std::string(texture ? okReply : failure));
    });
}

bool windowSnapshot(const JSONValue& request, Reply& reply) {
    const std::string title = request.stringOr("title");
    auto* window = windowTitled(title);
    if (!window) {
        reply(std::string(noSuchWindowReply));
        return true;
    }
    drawContent(*window, [title] { return windowTitled(title); }, std::nullopt,
                request.stringOr("path", defaultPicture), noSuchWindowReply, reply);
    return true;
}

bool snapshot(const std::shared_ptr<Session>& target, const JSONValue& request, Reply& reply) {
    auto* window = windowShowing(*target);
    if (!window) {
        reply(std::string(noWindowReply));
        return true;
    }
    std::weak_ptr<Session> weak = target;
    auto find = [weak]() -> Gtk::Window* {
        auto session = weak.lock();
        return session ? windowShowing(*session) : nullptr;
    };
    drawContent(*window, find, Gdk::RGBA(TarvishTerminalView::background), request.stringOr("path", defaultSnapshot),
                noWindowReply, reply);
    return true;
}

// The main window as the user sees it: its size (the frame, and the content inside the frame's
// edges), what its content shows (one session, the grid
// with its rows and panes, or the projects screen) and the active tab.
bool mainWindowState(AppState& app, Reply& reply) {
    MainWindow* main = nullptr;
    for (auto* window : Gtk::Window::list_toplevels())
        if (auto* m = dynamic_cast<MainWindow*>(window); m && m->get_visible()) main = m;
    if (!main) {
        reply(std::string(noWindowReply));
        return true;
    }
    MainRootView& root = main->root();
    const char* content = "empty";
    JSONValue::Array rows, panes;
    switch (root.content()) {
        case MainRootView::Content::session: content = "session"; break;
        case MainRootView::Content::empty: content = "empty"; break;
        case MainRootView::Content::grid:
            content = "grid";
            if (auto* grid = root.grid()) {
                for (int k : grid->rows().rows()) rows.push_back(k);
                for (const auto& id : grid->ids())
                    if (grid->pane(id)) panes.push_back(id);
            }
            break;
    }
    // The names the tab strip shows, in its order.
    JSONValue::Array tabs;
    for (const auto& tab : root.strip().shown().tabs) tabs.push_back(tab.name);
    const auto& active = app.activeId.get();
    auto surface = main->get_surface();
    JSONValue::Array inSight;
    for (const auto& id : root.strip().tabsInSight()) inSight.push_back(id);
    reply(JSONValue::object({{"content", content},
                             {"frameWidth", surface ? surface->get_width() : 0},
                             {"frameHeight", surface ? surface->get_height() : 0},
                             {"width", main->get_width()},
                             {"height", main->get_height()},
                             {"stripOffset", root.strip().scrollOffset()},
                             {"tabsInSight", JSONValue(std::move(inSight))},
                             {"rows", JSONValue(std::move(rows))},
                             {"panes", JSONValue(std::move(panes))},
                             {"tabs", JSONValue(std::move(tabs))},
                             {"active", active ? JSONValue(*active) : JSONValue()}})
              .json());
    return true;
}

// Every visible window as the user sees it: its title, the words it shows, whether it is the
// window the keyboard goes to, and the widget in it that has the keyboard (its type, and the
// text of an entry or a text view). With "press": first presses the button showing that text in the first
// visible window that has one (an alert's answer), or says there is none.
bool windowsState(const JSONValue& request, Reply& reply) {
    if (auto label = request.stringAt("press")) {
        bool pressed = false;
        for (auto* window : Gtk::Window::list_toplevels())
            if (!pressed && window->get_visible()) pressed = pressShown(*window, *label);
        if (!pressed) {
            reply(R"({"error":"no such button"})");
            return true;
        }
    }
    JSONValue::Array windows;
    for (auto* window : Gtk::Window::list_toplevels()) {
        if (!window->get_visible()) continue;
        JSONValue::Array texts;
        collectTexts(*window, texts);
        JSONValue focus;
        if (auto* widget = window->get_focus()) {
            // The text of the entry or text view the focused widget belongs to.
            std::string text;
            for (Gtk::Widget* w = widget; w; w = w->get_parent()) {
                if (GTK_IS_EDITABLE(w->gobj())) {
                    text = gtk_editable_get_text(GTK_EDITABLE(w->gobj()));
                    if (!text.empty()) break;
                } else if (auto* view = dynamic_cast<Gtk::TextView*>(w)) {
                    text = view->get_buffer()->get_text().raw();
                    break;
                }
            }
            focus = JSONValue::object({{"type", G_OBJECT_TYPE_NAME(widget->gobj())}, {"text", text}});
        }
        windows.push_back(JSONValue::object({{"title", std::string(window->get_title())},
                                             {"active", window->is_active()},
                                             {"texts", JSONValue(std::move(texts))},
                                             {"focus", focus}}));
    }
    reply(JSONValue(std::move(windows)).json());
    return true;
}

// An action of the application's menus by name ("share-usage"): whether it is enabled and its
// state (a check mark's true or false; null for a plain command). {"activate": true} chooses it
// first, as a click on its menu item does.
bool menuAction(const JSONValue& request, Reply& reply) {
    auto application = Gio::Application::get_default();
    auto action = application ? application->lookup_action(request.stringOr("name")) : Glib::RefPtr<Gio::Action>();
    if (!action) {
        reply(R"({"error":"no such action"})");
        return true;
    }
    if (request.boolAt("activate") == std::optional<bool>(true)) action->activate();
    JSONValue state;
    GVariant* value = g_action_get_state(G_ACTION(action->gobj()));
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) state = JSONValue(g_variant_get_boolean(value) != FALSE);
    if (value) g_variant_unref(value);
    reply(JSONValue::object({{"enabled", JSONValue(action->get_enabled())}, {"state", state}}).json());
    return true;
}

}  // namespace

void install(AppState& app) {
    std::weak_ptr<AppState> weak = app.weak_from_this();
    app.debugWindows = [weak](const std::string& kind, const JSONValue& request, Reply& reply) {
        auto state = weak.lock();
        if (!state) return false;
        if (kind == "debug-render") return render(state, request, reply);
        if (kind == "debug-window-snapshot") return windowSnapshot(request, reply);
        if (kind == "debug-window") return mainWindowState(*state, reply);
        if (kind == "debug-windows") return windowsState(request, reply);
        if (kind == "debug-action") return menuAction(request, reply);
        if (kind == "debug-pairing") {
            // The pairing window: whether it is open and the title its step shows.
            auto title = PhonePairingWindow::shownTitle();
            reply(JSONValue::object({{"open", JSONValue(title.has_value())}, {"title", JSONValue(title.value_or(""))}}).json());
            return true;
        }
        // The session commands: without a target session the command says so itself.
        auto target = state->debugTarget();
        if (!target) return false;
        if (kind == "debug-snapshot") return snapshot(target, request, reply);
        if (kind == "debug-hover") {
            // Where the terminal's grid starts, its cell size and the select overlay's state.
            auto* view = dynamic_cast<TarvishTerminalView*>(target->terminal.get());
            auto* layer = view ? dynamic_cast<HoverLayer*>(view->hoverLayer()) : nullptr;
            if (!layer) return false;
            // {"press": label} presses a button of the overlay, else of the chat shown over the
            // terminal (a guest's Reply); {"fill": text} types the question, {"key": text}
            // pastes into the ask panel's key field.
            bool done = true;
            if (auto label = request.stringAt("press")) done = layer->debugPress(*label) || pressInChat(*target, *label);
            if (auto text = request.stringAt("fill")) done = layer->debugFill(*text) && done;
            if (auto text = request.stringAt("key")) done = layer->debugFill(*text, true) && done;
            if (!done) {
                reply(R"({"error":"no such control"})");
                return true;
            }
            reply(layer->debug().with("bubbles", chatBubbles(*target)).json());
            return true;
        }
        if (kind == "debug-close") {
            // As the close button would: the window decides what closing means.
            if (auto* window = windowShowing(*target)) window->close();
            reply(std::string(okReply));
            return true;
        }
        return false;
    };
}

}  // namespace tarvish::DebugWindows
