// From a Claude Code hook notice arriving on the application's socket to the bar's new pill
// being drawn: a real socket server, the shipped core script, 20 open tabs with their bar
// controllers and bar views stacked in a window on the display, the notice for one of them.
// Each notice (a Stop hook whose last reply names a new local address, shown as a pill or in
// the "more" menu) goes over the socket exactly as the hook tool sends it; the time runs until
// the frame clock has painted a frame that shows the new pill. 100 notices; the median and the
// 90th percentile are reported, and the time until the view held the new content. Target:
// under one frame (16 ms). Also counted: the bar models the core script was asked to build per
// notice (target: one, the tab the notice names). Run under a display:
// scripts/with-display build/tarvish_ui_bench (make bench does).
#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MainLoop.hpp"
#include "app/AppState.hpp"
#include "app/SocketServer.hpp"
#include "bar/views/BarView.hpp"
#include "core/CoreEngine.hpp"
#include "platform/JSONValue.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"

using namespace tarvish;
using tarvish::bench::turnUntil;

namespace {

constexpr int notices = 100;
constexpr int tabs = 20;
constexpr int noticed = 7;  // the tab the notices are for
constexpr double betweenNotices = 0.05;

bool send(const std::string& path, const std::string& line) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
    return ok;
}

bool showsLabel(const BarContent& c, const std::string& label) {
    std::vector<const BarPiece*> todo;
    for (const auto& p : c.left) todo.push_back(&p);
    while (!todo.empty()) {
        const BarPiece* p = todo.back();
        todo.pop_back();
        if (p->label == label) return true;
        for (const auto& entry : p->entries)
            if (entry.first == label) return true;  // the "more" menu
        for (const auto& child : p->children) todo.push_back(&child);
    }
    return false;
}

}  // namespace

static void BM_HookNoticeToDrawnPill(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("no display (run under scripts/with-display)");
        return;
    }
    Gtk::init_gtkmm_internals();
    std::string root = std::filesystem::temp_directory_path() / ("tarvish-bench-" + std::to_string(::getpid()));
    for (int i = 0; i < tabs; ++i) std::filesystem::create_directories(root + "/project" + std::to_string(i));
    ::setenv("TARVISH_DIR", (root + "/data").c_str(), 1);

    auto app = AppState::create(std::make_unique<CoreEngine>(std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js"));
    app->services = AppState::Services::inert();
    app->services.startServer = [](SocketServer& server) { return server.start(); };
    app->boot();
    if (app->socketPath().empty() || !app->server() || app->server()->fd() < 0) {
        state.SkipWithError("the socket server did not start");
        return;
    }
    std::vector<std::shared_ptr<Session>> sessions;
    Gtk::Window window;
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    BarView* bar = nullptr;
    for (int i = 0; i < tabs; ++i) {
        sessions.push_back(app->newSession(root + "/project" + std::to_string(i)));
        auto* view = Gtk::make_managed<BarView>(app->sessionContext(), app->activityPill(), app->ui(sessions.back()->id), false);
        column->append(*view);
        if (i == noticed) bar = view;
    }
    auto session = sessions[noticed];
    window.set_default_size(1000, BarView::rowHeight * tabs);
    window.set_child(*column);
    window.present();
    MainQueue::runUntil([] { return false; }, 0.5);

    bool painted = false;
    bar->painted.connect([&] { painted = true; });
    std::vector<double> millis;
    std::vector<double> toShown;  // until the bar view holds the new content (before its frame)
    std::vector<double> built;    // bar models built per notice
    int n = 0;
    for (auto _ : state) {
        int port = 3000 + n++;
        std::string label = "Open localhost:" + std::to_string(port);
        JSONValue payload = JSONValue::object(
            {{"hook_event_name", "Stop"},
             {"session_id", "5d0c3b2a-7e41-4f6a-9b8c-0123456789ab"},
             {"prompt_id", "prompt-" + std::to_string(n)},  // one per turn, as Claude Code sends
             {"last_assistant_message", "The server is up. Open http://localhost:" + std::to_string(port) + " to see it."}});
        std::string line =
            JSONValue::object({{"kind", "hook"}, {"txSession", session->id}, {"payload", payload}}).json() + "\n";
        // Hook notices come seconds apart, not in the frame right after the last one was drawn:
        // let the frame clock go idle first, as it would.
        turnUntil([] { return false; }, betweenNotices);
        painted = false;
        std::uint64_t builtBefore = app->engine().barsBuilt();
        auto start = std::chrono::steady_clock::now();
        if (!send(app->socketPath(), line)) {
            state.SkipWithError("could not write to the socket");
            break;
        }
        std::chrono::steady_clock::time_point shown{};
        bool drawn = turnUntil(
            [&] {
                bool has = showsLabel(bar->shown(), label);
                if (has && shown == std::chrono::steady_clock::time_point{}) shown = std::chrono::steady_clock::now();
                return painted && has;
            },
            2);
        auto end = std::chrono::steady_clock::now();
        built.push_back(static_cast<double>(app->engine().barsBuilt() - builtBefore));
        if (!drawn) {
            state.SkipWithError(("the bar never showed " + label).c_str());
            break;
        }
        double ms = std::chrono::duration<double, std::milli>(end - start).count();
        millis.push_back(ms);
        toShown.push_back(std::chrono::duration<double, std::milli>(shown - start).count());
        state.SetIterationTime(ms / 1000);
    }
    if (!millis.empty()) {
        std::sort(millis.begin(), millis.end());
        state.counters["median_ms"] = millis[millis.size() / 2];
        state.counters["p90_ms"] = millis[millis.size() * 9 / 10];
        std::sort(toShown.begin(), toShown.end());
        state.counters["content_median_ms"] = toShown[toShown.size() / 2];
        std::sort(built.begin(), built.end());
        state.counters["bars_built_median"] = built[built.size() / 2];
        state.counters["bars_built_max"] = built.back();
    }
    window.destroy();
    session.reset();
    sessions.clear();
    app->shutdown();
    app.reset();
    MainQueue::runUntil([] { return false; }, 0.1);
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_HookNoticeToDrawnPill)->Iterations(notices)->UseManualTime()->Unit(benchmark::kMillisecond);
