// The screen model's share of a flood of output: 20 MB of build-log-like lines (the text
// bench/terminal-throughput cats, with the CR LF the terminal turns each line feed into),
// written into a TerminalModel of Tarvish's first tab's size (47 x 133) in the 256 KB pieces
// the terminal hands on. Reports the model's megabytes a second. Target: mb_per_s >= 100, so that
// the model takes at most a tenth of the main thread while a flood runs at the minimal
// terminal's pace (10–15 MB/s on the build machine).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "sessions/TerminalModel.hpp"

namespace {

constexpr size_t floodBytes = 20 * 1024 * 1024;
constexpr size_t pieceBytes = 256 * 1024;

// The lines of bench/terminal-throughput's text file, each ended by CR LF.
std::string buildLog() {
    static const char* words[] = {"compile", "link",    "test",   "warning", "error",  "module",   "object",
                                  "archive", "source",  "header", "include", "library", "function", "value",
                                  "result",  "build",   "target", "option",  "flag",   "path",     "file",
                                  "line"};
    constexpr size_t wordCount = sizeof words / sizeof words[0];
    std::string text;
    text.reserve(floodBytes + 256);
    for (size_t n = 0; text.size() < floodBytes; ++n) {
        char head[16];
        std::snprintf(head, sizeof head, "[%07zu] ", n);
        text += head;
        for (size_t k = 0; k < 4 + n % 11; ++k) {
            if (k) text += ' ';
            text += words[(n * 7 + k * 3) % wordCount];
        }
        text += "\r\n";
    }
    return text;
}

void BM_TerminalModelFlood(benchmark::State& state) {
    const std::string text = buildLog();
    for (auto _ : state) {
        tarvish::TerminalModel model(47, 133);
        for (size_t at = 0; at < text.size(); at += pieceBytes)
            model.write(std::string_view(text).substr(at, pieceBytes));
        benchmark::DoNotOptimize(model.linesPushed());
    }
    state.counters["mb_per_s"] = benchmark::Counter(static_cast<double>(text.size()) / (1024.0 * 1024.0),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TerminalModelFlood)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
