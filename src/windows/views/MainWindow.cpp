#include "windows/views/MainWindow.hpp"

#include <gdkmm/display.h>
#include <gtk/gtk.h>
#include <gdkmm/monitor.h>
#include <gtkmm/eventcontrollerkey.h>

#include "kit/views/ShownWidgets.hpp"
#include "platform/Defaults.hpp"
#include "platform/KeyMonitor.hpp"
#include "platform/MainQueue.hpp"
#include "platform/ProcessMode.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/TabCommands.hpp"
#include "sessions/ViewPrefs.hpp"
#include "windows/TabList.hpp"
#include "windows/WindowContext.hpp"
#include "windows/WindowFrame.hpp"

namespace tarvish {
namespace {

std::optional<std::pair<int, int>> screenSize() {
    auto display = Gdk::Display::get_default();
    if (!display) return std::nullopt;
    auto monitors = display->get_monitors();
    if (!monitors || monitors->get_n_items() == 0) return std::nullopt;
    auto monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(0));
    if (!monitor) return std::nullopt;
    Gdk::Rectangle r;
    monitor->get_geometry(r);
    return std::pair{r.get_width(), r.get_height()};
}

}  // namespace

MainWindow::MainWindow(WindowContext& windows) : windows_(windows), root_(windows) {
    set_title(title);
    add_css_class("tarvish-main");
    set_show_menubar(false);
    // The tab strip is the title bar: an empty title bar widget leaves none of GTK's own.
    auto* noTitlebar = Gtk::make_managed<Gtk::Box>();
    noTitlebar->set_visible(false);
    set_titlebar(*noTitlebar);
    set_child(root_);

    auto frame = WindowFrame::initial(WindowFrame::load(Defaults::shared()), screenSize());
    set_default_size(frame.width, frame.height);
    if (frame.maximized) maximize();
    if (frame.fullScreen) fullscreen();

    // The application's key monitors (dictation takes Return, keypad Enter and Escape while it
    // listens) see each key press before any widget of the window, the terminal included.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect([](guint keyval, guint, Gdk::ModifierType) { return KeyMonitor::dispatch(keyval); },
                                       false);
    add_controller(keys);

    // The strip's switches answer the debug presses of whichever session is asked about.
    ShownWidgets::add(ShownWidgets::everySession, root_.strip());

    property_fullscreened().signal_changed().connect([this] { windows_.view.fullScreen().set(is_fullscreen()); });
    property_is_active().signal_changed().connect([this] {
        if (is_active()) becameActive();
    });
}

MainWindow::~MainWindow() { ShownWidgets::remove(root_.strip()); }

void MainWindow::toggleFullScreen() {
    if (is_fullscreen()) unfullscreen();
    else fullscreen();
}

void MainWindow::becameActive() {
    // A field in an open popover (a key typed into Add to chat) keeps the keyboard.
    if (auto* focus = get_focus(); focus && gtk_widget_get_ancestor(focus->gobj(), GTK_TYPE_POPOVER)) return;
    auto target = TabList::keyTarget(windows_);
    if (!target) return;
    auto session = windows_.table.session(*target);
    if (!session) return;
    windows_.tabs.activate(*session);
    if (session->terminal->inWindow()) session->terminal->focus();
}

void MainWindow::saveFrame() {
    WindowFrame f;
    f.maximized = is_maximized();
    f.fullScreen = is_fullscreen();
    // The size to come back to is the window's ordinary size, not the maximised one. GTK keeps
    // the default size equal to it as the user resizes the window, in the same measure that
    // set_default_size takes at the next start; the allocated width would leave out the frame's
    // edges, and the window would come back that much smaller each time.
    get_default_size(f.width, f.height);
    f.save(Defaults::shared());
}

bool MainWindow::on_close_request() {
    if (closing_) return false;
    closing_ = true;
    if (!ProcessMode::picturesOnly()) saveFrame();
    bool quitting = willClose ? willClose() : false;
    // Every tab's session closes with the window. A session in an outside terminal stays with
    // its own bar window, which would otherwise point at a session nobody knows any more.
    for (const auto& id : std::vector<std::string>(windows_.table.order.get()))
        if (auto s = windows_.table.session(id); s && !s->detached) windows_.tabs.closeSession(*s);
    set_visible(false);
    if (closed) {
        auto done = closed;
        MainQueue::post([done, quitting] { done(quitting); });
    }
    return true;  // hidden here; the owner drops the window
}

}  // namespace tarvish
