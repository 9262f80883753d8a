#pragma once
// Shared helpers for the display tests (one process under Xvfb): GTK and gtkmm set up once,
// the main loop run until a condition holds, and a plain window to put a widget in.
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// Lets the main loop run for a while (layout, drawing). On a busy machine the time can pass
// before the loop has turned at all, so what is ready to run by then runs still: at least one
// more turn, and more while work is ready, for as long again. A window that animates always has
// a frame ready, so the drain is bounded by time, not by an empty loop (a thousand frames of a
// large window drawn in software took minutes).
inline void settle(double seconds = 0.2) {
    MainQueue::runUntil([] { return false; }, seconds);
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(std::max(seconds, 0.05) * 1e6);
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) {
        g_main_context_iteration(nullptr, FALSE);
        if (g_get_monotonic_time() >= end) break;
    }
}

// Every widget of type W under `root` (itself included) that carries the style class, in
// tree order.
template <typename W = Gtk::Widget>
std::vector<W*> widgetsWithClass(Gtk::Widget& root, const std::string& cssClass) {
    std::vector<W*> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (auto* typed = dynamic_cast<W*>(&w); typed && w.has_css_class(cssClass)) out.push_back(typed);
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
    };
    walk(root);
    return out;
}

// <build>/pictures/, where display tests keep their pictures for review; made when missing.
inline std::string picturesFolder() {
    std::string dir = std::string(TARVISH_BUILD_DIR) + "/pictures";
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace tarvish::test
