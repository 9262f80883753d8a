// The select overlay while Claude Code's output scrolls: a terminal view on the display replays
// a Claude Code transcript chunk by chunk, each chunk timed from the write until the frame that
// shows it has been painted; once with no selection, once with a locked selection and its bar
// of buttons over text that scrolls (every chunk relayouts the overlay). The 95th percentile of
// each run is reported and their ratio. Target: with the selection at most 1.15 times without.
// Run under a display: scripts/with-display build/tarvish_ui_bench --benchmark_filter=Hover
#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "MainLoop.hpp"
#include "app/views/TerminalViews.hpp"
#include "hover/views/HoverLayer.hpp"
#include "platform/Shell.hpp"
#include "sessions/views/TarvishTerminalView.hpp"

using namespace tarvish;
using tarvish::bench::turnUntil;

namespace {

constexpr int chunks = 200;

// One turn of a Claude Code transcript as its terminal shows it.
std::string turn(int n) {
    const std::string k = std::to_string(n);
    return "\u23FA Bash(npm test -- " + k + ")\r\n"
           "  \u23BF  PASS  src/cart" + k + ".test.ts\r\n"
           "     FAIL  src/checkout.test.ts\r\n"
           "       \u2715 applies the discount code (12 ms)\r\n"
           "         Expected: 90.00   Received: 92.25\r\n\r\n"
           "\u23FA The discount is taken off after tax instead of before. I'll\r\n"
           "  move it so the code comes off the price first.\r\n\r\n";
}

double p95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

std::vector<double> replay(TarvishTerminalView& view, Gtk::Window& window) {
    bool painted = false;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    const gulong afterPaint = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer flag) {
                                                   *static_cast<bool*>(flag) = true;
                                               }),
                                               &painted);
    std::vector<double> times;
    for (int i = 0; i < chunks; ++i) {
        turnUntil([] { return false; }, 0.02);
        painted = false;
        const auto start = std::chrono::steady_clock::now();
        view.terminal()->showText(turn(i));
        turnUntil([&] { return painted; }, 2);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    g_signal_handler_disconnect(clock, afterPaint);
    return times;
}

}  // namespace

static void BM_HoverRelayoutWhileScrolling(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("no display (run under scripts/with-display)");
        return;
    }
    Gtk::init_gtkmm_internals();
    for (auto _ : state) {
        double none = 0, locked = 0;
        for (bool withSelection : {false, true}) {
            Gtk::Window window;
            window.set_title("hover-bench");
            window.set_decorated(false);
            window.set_default_size(1000, 700);
            auto view = makeTerminalView();
            window.set_child(*view);
            window.present();
            turnUntil([&] { return view->cellHeight() > 0; }, 5);
            auto found = Shell::runArgv({"xdotool", "search", "--sync", "--onlyvisible", "--name", "hover-bench"});
            Shell::runArgv({"xdotool", "windowfocus", "--sync", found.out.substr(0, found.out.find('\n'))});
            std::string screen;
            for (int i = 0; i < 6; ++i) screen += turn(1000 + i);
            view->terminal()->showText(screen);
            turnUntil([] { return false; }, 0.3);
            auto& layer = *static_cast<HoverLayer*>(view->hoverLayer());
            if (withSelection) {
                // The user scrolled back a little, rested on a reply and locked it: the output
                // goes on below while the card and its bar stay on screen with their text.
                GtkAdjustment* adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view->vte()));
                gtk_adjustment_set_value(adj, gtk_adjustment_get_value(adj) - 10);
                turnUntil([] { return false; }, 0.3);
                const auto rows = view->terminal()->model().visibleRows(view->scrolledBack());
                int row = -1;
                for (int r = 0; r < static_cast<int>(rows.size()); ++r)
                    if (rows[static_cast<size_t>(r)].find("The discount") != std::string::npos) row = r;
                const double x = 6.5 * view->cellWidth(), y = (row + 0.5) * view->cellHeight();
                layer.state().moved(x, y);
                if (row < 0 || !turnUntil([&] { return layer.state().ghost().has_value(); }, 3) ||
                    !layer.state().takeClick(x, y, 1)) {
                    state.SkipWithError("no selection could be locked");
                    return;
                }
            }
            (withSelection ? locked : none) = p95(replay(*view, window));
            window.unset_child();
        }
        state.counters["p95_none_ms"] = none;
        state.counters["p95_locked_ms"] = locked;
        state.counters["ratio"] = none > 0 ? locked / none : 0;
    }
}

BENCHMARK(BM_HoverRelayoutWhileScrolling)->Iterations(1)->Unit(benchmark::kMillisecond);
