#pragma once
// Shared helpers for the display tests (one process under Xvfb): GTK and gtkmm set up once,
// the main loop run until a condition holds, and a plain window to put a widget in.
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/MainQueue.hpp"

namespace tarvish::test {

inline void ensureGtk() {
    static bool done = [] {
        gtk_init();
        Gtk::init_gtkmm_internals();
        return true;
    }();
    (void)done;
}

inline bool runUntil(const std::function<bool()>& pred, double seconds = 10) {
    return MainQueue::runUntil(pred, seconds);
}

// Lets the main loop run for a while (layout, drawing).
inline void settle(double seconds = 0.2) {
    MainQueue::runUntil([] { return false; }, seconds);
}

// <build>/pictures/, where display tests keep their pictures for review; made when missing.
inline std::string picturesFolder() {
    std::string dir = std::string(TARVISH_BUILD_DIR) + "/pictures";
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace tarvish::test
