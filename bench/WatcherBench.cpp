// The outside-terminal watcher runs once a second, so one tick is timed against the cheapest
// thing it could be compared with: starting `tmux -V` as a whole process. A private tmux server
// holds 10 panes (sleepers, none of them Claude Code) and a client is attached on a terminal of
// a second private server, so the tick finds a pane in front and looks for Claude Code on it in
// /proc (a fresh watcher each time, so nothing is skipped by its back-off). Target: a tick at
// most 3× `tmux -V`; the counter ratio_tmux_version of BM_WatcherTick is that ratio.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/AppState.hpp"
#include "outside/TerminalWatch.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Defaults.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Shell.hpp"
#include "support/HeadlessState.hpp"

namespace {

using namespace tarvish;
using Clock = std::chrono::steady_clock;

struct Servers {
    std::string root;
    pid_t watched = 0, looker = 0;

    Servers() {
        root = bench::makeRunHome();
        ::setenv("TMUX_TMPDIR", root.c_str(), 1);
        ::unsetenv("TMUX");
        tmux("watched", {"new-session", "-d", "-s", "main", "-x", "200", "-y", "60", "--", "sleep", "3600"});
        for (int i = 1; i < 10; ++i) tmux("watched", {"new-window", "-d", "-t", "main", "--", "sleep", "3600"});
        watched = pid("watched");
        const std::string socket = root + "/tmux-" + std::to_string(::getuid()) + "/watched";
        tmux("looker", {"new-session", "-d", "-x", "120", "-y", "40", "--", "env", "-u", "TMUX", "tmux", "-S", socket, "attach"});
        looker = pid("looker");
        for (int i = 0; i < 100 && tmux("watched", {"list-clients"}).empty(); ++i) ::usleep(20000);
    }
    ~Servers() {
        for (pid_t p : {looker, watched})
            if (p > 0) ::kill(p, SIGTERM);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    static std::string tmux(const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-L", name, "-f", "/dev/null"});
        return Shell::runArgv(args, std::nullopt, std::nullopt, {}, 10).out;
    }
    static pid_t pid(const std::string& name) {
        return static_cast<pid_t>(std::atol(tmux(name, {"display-message", "-p", "#{pid}"}).c_str()));
    }
};

Servers& servers() {
    static Servers s;
    return s;
}

double tmuxVersionSeconds() {
    const auto start = Clock::now();
    constexpr int runs = 20;
    for (int i = 0; i < runs; ++i) Shell::runArgv({"tmux", "-V"});
    return std::chrono::duration<double>(Clock::now() - start).count() / runs;
}

void BM_TmuxVersion(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Shell::runArgv({"tmux", "-V"}).status);
}
BENCHMARK(BM_TmuxVersion)->Unit(benchmark::kMillisecond);

void BM_WatcherTick(benchmark::State& state) {
    const std::string root = servers().root;
    // The setting goes only into this run's settings, never into the user's.
    if (Defaults::shared().path().rfind(root, 0) != 0) {
        state.SkipWithError("the settings were opened before this run's folder was set");
        return;
    }
    Defaults::shared().set("terminalControlOK", JSONValue(true));
    auto app = AppState::create();
    app->services = AppState::Services::inert();
    app->boot();
    double total = 0;
    long ticks = 0;
    for (auto _ : state) {
        TerminalWatch watch(app, false);
        const auto start = Clock::now();
        watch.tick();
        MainQueue::runUntil([&] { return !watch.looking(); }, 30);
        total += std::chrono::duration<double>(Clock::now() - start).count();
        ++ticks;
        if (watch.checkedCount() != 1) state.SkipWithError("the tick found no pane in front");
    }
    state.counters["ratio_tmux_version"] = ticks ? (total / static_cast<double>(ticks)) / tmuxVersionSeconds() : 0;
    app->shutdown();
}
BENCHMARK(BM_WatcherTick)->Unit(benchmark::kMillisecond);

}  // namespace
