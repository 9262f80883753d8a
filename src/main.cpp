// Tarvish: a home for Claude Code sessions. The entry point starts the GTK application.
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/label.h>

#include "app/AppState.hpp"
#include "app/Paths.hpp"
#include "app/Shell.hpp"

int main(int argc, char** argv) {
    tarvish::Shell::ignoreSigpipe();
    tarvish::Paths::ensure();
    auto app = Gtk::Application::create("dev.tarvish.Tarvish");
    app->signal_activate().connect([&app] {
        auto* window = new Gtk::ApplicationWindow();
        window->set_title("Tarvish");
        window->set_default_size(1000, 700);
        window->set_child(*Gtk::make_managed<Gtk::Label>("Tarvish"));
        app->add_window(*window);
        window->signal_hide().connect([window] { delete window; });
        window->present();
    });
    tarvish::AppState::trace("app started");
    int status = app->run(argc, argv);
    tarvish::AppState::trace("app quitting");
    return status;
}
