#include "setup/views/FirstRunWindow.hpp"

#include <gtkmm/window.h>

#include <memory>

#include "platform/MainQueue.hpp"
#include "setup/FirstRun.hpp"
#include "setup/views/FirstRunView.hpp"

namespace tarvish::FirstRunWindow {
namespace {

// The open window with its model; the view refers to the model, so the window goes first.
struct Open {
    std::unique_ptr<FirstRun> model;
    std::unique_ptr<Gtk::Window> window;
    Opener opener;
    bool launched = false;
};

std::unique_ptr<Open>& current() {
    static std::unique_ptr<Open> open;
    return open;
}

// The window is taken down on the next turn: this may run inside one of its own handlers.
void takeDown() {
    auto open = std::move(current());
    if (!open) return;
    open->window->set_visible(false);
    MainQueue::post([held = std::shared_ptr<Open>(std::move(open))] {
        held->window.reset();
        held->model.reset();
    });
}

}  // namespace

void show(ToolCatalog& catalog, Opener opener) {
    if (auto& open = current()) {
        open->window->present();
        return;
    }
    auto open = std::make_unique<Open>();
    open->opener = std::move(opener);
    Open* raw = open.get();
    open->model = std::make_unique<FirstRun>(
        catalog, FirstRun::Hooks{[raw] { return raw->opener.installTerminalSetup ? raw->opener.installTerminalSetup() : false; },
                             [raw](std::vector<std::string> tools) {
                                 raw->launched = true;
                                 auto launch = raw->opener.launch;
                                 takeDown();
                                 if (launch) launch(std::move(tools));
                             }});
    open->window = std::make_unique<Gtk::Window>();
    open->window->set_title(title);
    open->window->set_resizable(false);
    open->window->set_default_size(FirstRunView::width, FirstRunView::height);
    open->window->set_child(*Gtk::make_managed<FirstRunView>(*open->model));
    open->window->signal_close_request().connect(
        [raw] {
            auto dismissed = raw->launched ? nullptr : raw->opener.dismissed;
            takeDown();
            if (dismissed) dismissed();
            return true;
        },
        false);
    current() = std::move(open);
    current()->window->present();
    current()->model->shown();
}

void close() { takeDown(); }

Gtk::Window* window() { return current() ? current()->window.get() : nullptr; }

}  // namespace tarvish::FirstRunWindow
