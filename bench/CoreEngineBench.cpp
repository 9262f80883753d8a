// The core script's two hottest calls through the real engine, with 20 open sessions that each
// hold a few items: bar(sessionId), asked for every tab after each change, and hook(...), which
// every Claude Code hook notice costs. Target: bar under 200 µs median, so that refreshing every
// bar after a hook costs nothing a user could notice. Reports median and 99th percentile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/CoreEngine.hpp"

using tarvish::CoreEngine;
using tarvish::JSONValue;

namespace {

constexpr int openSessions = 20;

std::string script() { return std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js"; }

std::string tab(int i) { return "tab-" + std::to_string(i); }

// 20 tabs, each with Claude running, three links, a command and a card, and one pinned button.
void fill(CoreEngine& engine) {
    engine.setButtons({*JSONValue::parse(
        R"({"id":"deploy","label":"Deploy","scope":"user","pinned":true,"moments":["always"],"action":{"type":"runCommand","command":"make deploy"}})")});
    for (int i = 0; i < openSessions; ++i) {
        engine.openSession(tab(i), "/home/dev/project" + std::to_string(i));
        engine.hook(tab(i), JSONValue::object({{"hook_event_name", "SessionStart"}, {"session_id", "s" + std::to_string(i)}, {"source", "startup"}}));
        engine.hook(tab(i), JSONValue::object({{"hook_event_name", "AssistantText"},
                                              {"text", "Open http://localhost:3000 and https://example.org/docs, then "
                                                       "http://localhost:5173/admin. Run `npm run seed` to fill the database."}}));
        engine.suggest(tab(i), R"({"type":"openUrl","url":"https://example.org/report","label":"Report"})");
    }
}

void percentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

}  // namespace

static void BM_Bar(benchmark::State& state) {
    CoreEngine engine(script());
    fill(engine);
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto bar = engine.bar(tab(i++ % openSessions));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(bar);
    }
    percentiles(state, micros);
}
BENCHMARK(BM_Bar)->Unit(benchmark::kMicrosecond);

static void BM_Hook(benchmark::State& state) {
    CoreEngine engine(script());
    fill(engine);
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        // A PostToolUse notice as Claude Code sends it, different each time (no de-duplication).
        std::string payload = JSONValue::object({
            {"hook_event_name", "PostToolUse"},
            {"session_id", "s" + std::to_string(i % openSessions)},
            {"cwd", "/home/dev/project"},
            {"tool_name", "Bash"},
            {"tool_input", JSONValue::object({{"command", "npm test -- --run " + std::to_string(i)}})},
            {"tool_response", JSONValue::object({{"stdout", "ok " + std::to_string(i) + "\nall tests passed\n"}, {"stderr", ""}})},
        }).json();
        auto start = std::chrono::steady_clock::now();
        engine.hook(tab(i % openSessions), payload);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        ++i;
    }
    percentiles(state, micros);
}
BENCHMARK(BM_Hook)->Unit(benchmark::kMicrosecond);

// bar() split: the script's own time (the answer as text) against the native decoding.
static void BM_BarScriptOnly(benchmark::State& state) {
    CoreEngine engine(script());
    fill(engine);
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(engine.string("bar", {tab(i++ % openSessions)}));
}
BENCHMARK(BM_BarScriptOnly)->Unit(benchmark::kMicrosecond);

// bar() right after that tab changed (its cached answer is stale and is built again).
static void BM_BarRebuilt(benchmark::State& state) {
    CoreEngine engine(script());
    fill(engine);
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        engine.hook(tab(i % openSessions), JSONValue::object({{"hook_event_name", "AssistantText"},
                                                              {"text", "See https://example.org/page" + std::to_string(i)}}));
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        auto bar = engine.bar(tab(i++ % openSessions));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(bar);
    }
    percentiles(state, micros);
}
BENCHMARK(BM_BarRebuilt)->Unit(benchmark::kMicrosecond);
