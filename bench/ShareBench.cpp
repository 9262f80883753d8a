// The main loop while a guest's diff needs are collected.
//
// BM_ShareCollect: four "git diff" needs over a change of 200,000 lines (a 100,000-line file
// rewritten line by line) are collected the way a guest's answer makes the share question: git
// runs on Background, and each diff comes back to the main thread for the core script to keep
// what may go. A 1 ms timer on the main loop records the longest time between two of its ticks;
// the counter frame_ratio is that gap against a 16 ms frame (target: ratio <= 1).
//
// BM_GitDiffOnTheMainThread: the same four diffs run by the main thread itself, one after
// another, as a design that waits for git would: the gap the user would see instead.
// BM_MainLoopIdle: the longest gap of the same timer over half a second with nothing to do, the
// floor that the machine's load alone puts under the others.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppState.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Shell.hpp"
#include "room/ShareApproval.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int fileLines = 100'000;
constexpr double frameMs = 16.0;

void writeLines(const std::string& path, const char* word) {
    std::ofstream out(path);
    for (int i = 1; i <= fileLines; ++i) out << "const " << word << i << " = " << i << ";\n";
}

// A project with a committed file and every one of its lines changed since.
const std::string& project() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/tarvish-share-bench-XXXXXX";
        std::string made = ::mkdtemp(tmpl) ? tmpl : "/tmp/tarvish-share-bench";
        ::setenv("TARVISH_DIR", (made + "/data").c_str(), 1);
        ::setenv("TARVISH_REPO", TARVISH_SOURCE_DIR, 1);
        writeLines(made + "/big.ts", "before");
        const std::vector<std::string> who{"git", "-c", "user.name=B", "-c", "user.email=b@localhost", "-c", "commit.gpgsign=false"};
        for (std::vector<std::string> args : {std::vector<std::string>{"init", "-q"}, {"add", "-A"}, {"commit", "-qm", "one"}}) {
            auto argv = who;
            argv.insert(argv.end(), args.begin(), args.end());
            tarvish::Shell::runArgv(argv, made, std::nullopt, {}, 60);
        }
        writeLines(made + "/big.ts", "after");
        std::atexit([] { std::filesystem::remove_all(project()); });
        return made;
    }();
    return dir;
}

// Records the longest time between two turns of the main loop while it runs.
class GapMeter {
public:
    GapMeter() {
        tick_ = g_timeout_add_full(G_PRIORITY_HIGH, 1, &GapMeter::onTick, this, nullptr);
    }
    ~GapMeter() { g_source_remove(tick_); }
    double longestMs() const { return longest_; }

private:
    static gboolean onTick(gpointer data) {
        auto* self = static_cast<GapMeter*>(data);
        const auto now = Clock::now();
        self->longest_ = std::max(self->longest_, std::chrono::duration<double, std::milli>(now - self->last_).count());
        self->last_ = now;
        return G_SOURCE_CONTINUE;
    }
    guint tick_ = 0;
    Clock::time_point last_ = Clock::now();
    double longest_ = 0;
};

void BM_MainLoopIdle(benchmark::State& state) {
    double worstMs = 0;
    for (auto _ : state) {
        GapMeter meter;
        tarvish::MainQueue::runUntil([] { return false; }, 0.5);
        worstMs = std::max(worstMs, meter.longestMs());
    }
    state.counters["longest_gap_ms"] = worstMs;
    state.counters["frame_ratio"] = worstMs / frameMs;
}
BENCHMARK(BM_MainLoopIdle)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShareCollect(benchmark::State& state) {
    const std::string root = project();
    tarvish::AppState::shared();  // the core script, loaded before the clock starts
    const std::vector<tarvish::JSONValue> needs(4, *tarvish::JSONValue::parse(R"({"kind":"diff"})"));
    double worstMs = 0;
    for (auto _ : state) {
        bool done = false;
        size_t items = 0;
        GapMeter meter;
        tarvish::ShareApproval::collect({}, needs, "grok", root, 0, [&](std::vector<tarvish::ShareApproval::Item> got) {
            items = got.size();
            done = true;
        });
        tarvish::MainQueue::runUntil([&] { return done; }, 120);
        if (items != needs.size()) state.SkipWithError("the needs were not all collected");
        worstMs = std::max(worstMs, meter.longestMs());
    }
    state.counters["longest_gap_ms"] = worstMs;
    state.counters["frame_ratio"] = worstMs / frameMs;
}
BENCHMARK(BM_ShareCollect)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GitDiffOnTheMainThread(benchmark::State& state) {
    const std::string root = project();
    double longest = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        for (int i = 0; i < 4; ++i) tarvish::Shell::runArgv({"git", "diff", "--no-ext-diff", "--no-color"}, root, std::nullopt, {}, 60);
        longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    state.counters["longest_gap_ms"] = longest;
    state.counters["frame_ratio"] = longest / frameMs;
}
BENCHMARK(BM_GitDiffOnTheMainThread)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
