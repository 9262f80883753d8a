// JSON text in and out: every hook request and every core-script answer crosses it.
#include <benchmark/benchmark.h>

#include "platform/JSONValue.hpp"

// The request text is built once, before the loop, so each timed pass covers only parsing it and
// destroying the parsed result.
static void BM_ParseHookRequest(benchmark::State& state) {
    const std::string text =
        R"({"kind":"notify","txSession":"3f2a9c1e-aaaa","hook":"PreToolUse","tool_name":"Bash",)"
        R"("tool_input":{"command":"npm run dev","description":"Start the server"},"cwd":"/home/u/p"})";
    for (auto _ : state) benchmark::DoNotOptimize(tarvish::JSONValue::parse(text));
}
BENCHMARK(BM_ParseHookRequest);

static void BM_WriteBarModel(benchmark::State& state) {
    tarvish::JSONValue::Array items;
    // Ids run from item0 to item49, and n stays a number, so the writer has to format integers as
    // well as strings.
    for (int i = 0; i < 50; ++i)
        items.push_back(tarvish::JSONValue::object({{"id", "item" + std::to_string(i)}, {"label", "Open page"}, {"n", i}}));
    // Wrapped before the timed loop, so building the tree costs nothing there and only json() is
    // measured.
    tarvish::JSONValue bar = tarvish::JSONValue::object({{"items", tarvish::JSONValue(items)}});
    for (auto _ : state) benchmark::DoNotOptimize(bar.json());
}
BENCHMARK(BM_WriteBarModel);
