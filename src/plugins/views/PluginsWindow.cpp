/*
 * Makes the plugins window on the first show() and gives it the one model that model() keeps in a
 * static; later calls find both, reload the model and present the window.
 */
#include "plugins/views/PluginsWindow.hpp"

#include <gtkmm/window.h>

#include "plugins/views/PluginsStyle.hpp"
#include "plugins/views/PluginsView.hpp"

namespace tarvish::PluginsWindow {

namespace {

constexpr int width = 900;
constexpr int height = 640;

Gtk::Window* shared = nullptr;  // kept once made, never released

}  // namespace

std::shared_ptr<PluginsModel> model(std::weak_ptr<SessionTable> sessions) {
    // The static is set up once, so a table passed by a later call is dropped.
    static const std::shared_ptr<PluginsModel> made =
        PluginsModel::create(PluginFiles::load(), PluginsModel::Tab::installed, std::move(sessions));
    return made;
}

Gtk::Window* window() { return shared; }

void show(std::weak_ptr<SessionTable> sessions) {
    if (shared) {
        model(std::move(sessions))->reload();
        shared->present();
        return;
    }
    PluginsStyle::install();
    shared = new Gtk::Window();
    shared->set_title("Claude Code Plugins");
    shared->add_css_class("plugins-window");
    shared->set_default_size(width, height);
    // Closing must hide the window, since `shared` stays a raw pointer that the next show() uses
    // again.
    shared->set_hide_on_close(true);
    // The first opening does not reload: making the model has just read the files.
    shared->set_child(*Gtk::make_managed<PluginsView>(model(std::move(sessions)), false));
    shared->present();
}

}  // namespace tarvish::PluginsWindow
