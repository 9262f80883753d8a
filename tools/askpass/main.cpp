// tarvish-askpass: sudo's password program for commands started from Tarvish. sudo runs it with
// its prompt as the first argument (SUDO_ASKPASS, sudo -A) and reads the password from its
// standard output. It shows one small window and exits 0 with the password written, or 1.
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "actions/AskPass.hpp"
#include "actions/views/AskPassWindow.hpp"

int main(int argc, char** argv) {
    auto ask = tarvish::AskPass::fromProgram(argc, argv);
    if (!gtk_init_check()) {
        std::fputs("tarvish-askpass: no display to ask for the password on\n", stderr);
        return tarvish::AskPass::cancelledStatus;
    }
    Gtk::init_gtkmm_internals();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::optional<std::string> password;
    auto* window = new tarvish::AskPassWindow(ask);
    window->answered.connect([&](std::optional<std::string> answer) {
        password = std::move(answer);
        g_main_loop_quit(loop);
    });
    window->present();
    g_main_loop_run(loop);
    window->hide();
    delete window;
    g_main_loop_unref(loop);
    return tarvish::AskPass::finish(password, STDOUT_FILENO);
}
