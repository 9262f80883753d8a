// JSONValue against plain nlohmann-json on the same bytes: real Claude Code transcript lines
// (tests/fixtures/claude-code/transcript.jsonl, repeated with varied ids to about 5 MB), each
// line parsed and written back out. Transcripts are the largest JSON the application reads, so
// the wrapper's cost over the library beneath it must stay small (target: at most 25% more time).
//
// BM_TranscriptRoundTrip times both on the same lines in every iteration and reports the MB/s
// of each and their ratio (ours / nlohmann); the other benchmarks time parse and write apart.
// This file includes nlohmann directly, the one place besides JSONValue, to have the baseline.
#include <benchmark/benchmark.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"

namespace {

struct Corpus {
    std::vector<std::string> lines;
    size_t bytes = 0;
};

// Each copy of the captured session gets its own session id and message uuids (the last hex
// digits vary), so the corpus is not one block of identical text.
const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus out;
        std::ifstream in(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/claude-code/transcript.jsonl");
        std::vector<std::string> base;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) base.push_back(line);
        if (base.empty()) {
            std::fprintf(stderr, "TranscriptJsonBench: tests/fixtures/claude-code/transcript.jsonl is missing\n");
            return out;
        }
        constexpr size_t target = 5 * 1024 * 1024;
        for (int copy = 0; out.bytes < target; ++copy) {
            char tag[8];
            std::snprintf(tag, sizeof tag, "%04x", copy & 0xffff);
            for (std::string line : base) {
                // A version-4 uuid's third group: "-4" and three more hex digits.
                for (size_t at = line.find("-4"); at != std::string::npos && at + 5 < line.size();
                     at = line.find("-4", at + 1)) {
                    bool hex = true;
                    for (size_t i = at + 1; i < at + 5; ++i) hex = hex && std::isxdigit(static_cast<unsigned char>(line[i]));
                    if (hex && line[at + 5] == '-') line.replace(at + 1, 4, tag);
                }
                out.bytes += line.size();
                out.lines.push_back(std::move(line));
            }
        }
        return out;
    }();
    return c;
}

double megabytes(size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void BM_NlohmannParseDump(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) {
        for (const auto& line : c.lines) {
            auto j = nlohmann::json::parse(line, nullptr, false);
            benchmark::DoNotOptimize(j.dump());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}
BENCHMARK(BM_NlohmannParseDump)->Unit(benchmark::kMillisecond);

void BM_JSONValueParseJson(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) {
        for (const auto& line : c.lines) {
            auto v = tarvish::JSONValue::parse(line);
            benchmark::DoNotOptimize(v->json());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}
BENCHMARK(BM_JSONValueParseJson)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state)
        for (const auto& line : c.lines) benchmark::DoNotOptimize(nlohmann::json::parse(line, nullptr, false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_JSONValueParse(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state)
        for (const auto& line : c.lines) benchmark::DoNotOptimize(tarvish::JSONValue::parse(line));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}
BENCHMARK(BM_JSONValueParse)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
    const auto& c = corpus();
    std::vector<nlohmann::json> parsed;
    for (const auto& line : c.lines) parsed.push_back(nlohmann::json::parse(line, nullptr, false));
    for (auto _ : state)
        for (const auto& j : parsed) benchmark::DoNotOptimize(j.dump());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

void BM_JSONValueJson(benchmark::State& state) {
    const auto& c = corpus();
    std::vector<tarvish::JSONValue> parsed;
    for (const auto& line : c.lines) parsed.push_back(*tarvish::JSONValue::parse(line));
    for (auto _ : state)
        for (const auto& v : parsed) benchmark::DoNotOptimize(v.json());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}
BENCHMARK(BM_JSONValueJson)->Unit(benchmark::kMillisecond);

// Both round trips on the same lines, one after the other in each iteration, so that both see
// the same machine load; the counters are what the target is read from.
void BM_TranscriptRoundTrip(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto& c = corpus();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (const auto& line : c.lines) {
            auto j = nlohmann::json::parse(line, nullptr, false);
            benchmark::DoNotOptimize(j.dump());
        }
        auto t1 = Clock::now();
        for (const auto& line : c.lines) {
            auto v = tarvish::JSONValue::parse(line);
            benchmark::DoNotOptimize(v->json());
        }
        auto t2 = Clock::now();
        theirs += std::chrono::duration<double>(t1 - t0).count();
        ours += std::chrono::duration<double>(t2 - t1).count();
    }
    const double mb = megabytes(c.bytes) * static_cast<double>(state.iterations());
    state.counters["nlohmann_MBps"] = mb / theirs;
    state.counters["JSONValue_MBps"] = mb / ours;
    state.counters["time_ratio"] = ours / theirs;  // target: at most 1.25
    state.counters["corpus_MB"] = megabytes(c.bytes);
}
BENCHMARK(BM_TranscriptRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
