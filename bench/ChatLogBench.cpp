// The chat's first read of a long transcript and its read of one new line, on two 100 MB logs
// made of captured Claude Code 2.1.348 records with their ids varied: (a) the captured session's
// mix of records, again and again; (b) Bash tool uses with results of 2–40 KB.
//
// BM_FirstRead times, in the same run and on the same 4 MiB tail: the first
// ChatLogCache::items of a fresh cache; plain nlohmann-json parsing each line of that tail into
// its DOM; and `jq -c 'select(.type=="user" or .type=="assistant")'` over the tail. Targets:
// (a) at most 0.5× nlohmann, (b) at most 1.25×; both at most 0.5× jq and under 50 ms.
// BM_NewLine appends one 1 KB record to a 100 MB and a 10 MB log whose tails were read and times
// the next items() of each. Targets: 100 MB at most 1.3× 10 MB, and under 1 ms.
//
// The ratios are counters of each benchmark (ratio_nlohmann, ratio_jq, ratio_100_10). The
// benchmarks after them take the first read apart on log (b): the follower alone, the parser
// alone on the tail's lines, and the line reader against nlohmann's parse of the same lines (the
// reader builds no tree but must still scan every string, so there the two cost about the same).
// This file includes nlohmann directly to have the baseline.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "transcript/ChatLogCache.hpp"
#include "platform/TranscriptRecord.hpp"

namespace {

using namespace tarvish;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t hundredMB = 100ull * 1024 * 1024;
constexpr std::uint64_t tenMB = 10ull * 1024 * 1024;
const ChatLog::Test never = [](const std::string&) { return false; };

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::vector<std::string> fixtureLines() {
    std::ifstream in(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/claude-code/transcript.jsonl");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// Every occurrence of `from` made `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// The copy's number in every id of the captured session: uuids' third group, message and tool ids.
std::string varied(const std::string& line, unsigned copy) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%04x", copy & 0xffff);
    std::string out = line;
    for (std::size_t at = out.find("-4"); at != std::string::npos && at + 5 < out.size(); at = out.find("-4", at + 1)) {
        bool hex = true;
        for (std::size_t i = at + 1; i < at + 5; ++i) hex = hex && std::isxdigit(static_cast<unsigned char>(out[i]));
        if (hex && out[at + 5] == '-') out.replace(at + 1, 4, tag);
    }
    char id[32];
    std::snprintf(id, sizeof id, "toolu_%08x", copy);
    return replaced(replaced(out, "toolu_00070000", id), "msg_00090000", std::string("msg_") + (id + 6));
}

// Text of `bytes` bytes looking like command output: lines of words and numbers.
std::string output(std::size_t bytes, std::mt19937& random) {
    static const char* words[] = {"compiling", "src/app/main.ts", "ok", "warning:", "unused", "variable", "0.42s", "PASS", "test/api.test.ts"};
    std::string out;
    while (out.size() < bytes) {
        out += words[random() % 9];
        out += (random() % 8 == 0) ? "\\n" : " ";
    }
    out.resize(bytes);
    while (!out.empty() && out.back() == '\\') out.pop_back();  // never cut an escape in two
    return out;
}

struct Logs {
    std::string folder;
    std::string mix, results, mixTen;  // 100 MB, 100 MB, 10 MB
    Logs() {
        std::string tmpl = (fs::temp_directory_path() / "tarvish-chatlog-bench-XXXXXX").string();
        folder = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
        mix = folder + "/mix.jsonl";
        results = folder + "/results.jsonl";
        mixTen = folder + "/mix10.jsonl";
        const auto base = fixtureLines();
        std::string use, result;
        for (const auto& l : base) {
            if (use.empty() && l.find("\"type\":\"tool_use\"") != std::string::npos && l.find("\"type\":\"assistant\"") != std::string::npos) use = l;
            if (result.empty() && l.find("\"type\":\"tool_result\"") != std::string::npos) result = l;
        }
        write(mix, hundredMB, [&](unsigned copy, std::string& out) {
            for (const auto& l : base) out += varied(l, copy) + "\n";
        });
        write(mixTen, tenMB, [&](unsigned copy, std::string& out) {
            for (const auto& l : base) out += varied(l, copy) + "\n";
        });
        std::mt19937 random(7);
        write(results, hundredMB, [&](unsigned copy, std::string& out) {
            const std::string text = output(2048 + random() % (38 * 1024), random);
            out += varied(use, copy) + "\n";
            // Claude Code keeps the output twice: as the result's content and in toolUseResult.
            out += replaced(replaced(varied(result, copy), "\"content\":\"(Bash completed with no output)\"", "\"content\":\"" + text + "\""),
                            "\"stdout\":\"\"", "\"stdout\":\"" + text + "\"") +
                   "\n";
        });
    }
    ~Logs() {
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
    }
    template <typename Add>
    static void write(const std::string& path, std::uint64_t size, Add add) {
        std::ofstream out(path, std::ios::binary);
        std::uint64_t written = 0;
        for (unsigned copy = 0; written < size; ++copy) {
            std::string chunk;
            add(copy, chunk);
            out << chunk;
            written += chunk.size();
        }
    }
};

const Logs& logs() {
    static const Logs l;
    return l;
}

// The file's last 4 MiB from the first line that starts in them, as the chat's first read takes it.
std::string tail(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
    const std::uint64_t start = size > ChatLogCache::tailBytes ? size - ChatLogCache::tailBytes : 0;
    in.seekg(static_cast<std::streamoff>(start));
    std::string bytes(size - start, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (start > 0) bytes.erase(0, bytes.find('\n') + 1);
    return bytes;
}

double nlohmannMs(const std::string& path) {
    const auto t = Clock::now();
    const std::string bytes = tail(path);
    std::size_t objects = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        auto j = nlohmann::json::parse(std::string_view(bytes).substr(at, end - at), nullptr, false);
        objects += j.is_object();
        at = end + 1;
    }
    benchmark::DoNotOptimize(objects);
    return ms(Clock::now() - t);
}

double jqMs(const std::string& tailFile) {
    const gchar* argv[] = {"jq", "-c", "select(.type==\"user\" or .type==\"assistant\")", tailFile.c_str(), nullptr};
    const auto t = Clock::now();
    gint status = 0;
    gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
                                nullptr, nullptr, &status, nullptr);
    const double took = ms(Clock::now() - t);
    return ran && g_spawn_check_wait_status(status, nullptr) ? took : -1;
}

void firstRead(benchmark::State& state, const std::string& path) {
    const std::string tailFile = path + ".tail";
    {
        std::ofstream(tailFile, std::ios::binary) << tail(path);
    }
    double cacheSum = 0, nlohmannSum = 0, jqSum = 0;
    for (auto _ : state) {
        ChatLogCache cache;
        const auto t = Clock::now();
        auto items = cache.items(path, never, never);
        const double took = ms(Clock::now() - t);
        benchmark::DoNotOptimize(items);
        state.SetIterationTime(took / 1000);
        cacheSum += took;
        nlohmannSum += nlohmannMs(path);
        jqSum += jqMs(tailFile);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cache_ms"] = cacheSum / n;
    state.counters["nlohmann_ms"] = nlohmannSum / n;
    state.counters["jq_ms"] = jqSum / n;
    state.counters["ratio_nlohmann"] = cacheSum / nlohmannSum;
    state.counters["ratio_jq"] = jqSum > 0 ? cacheSum / jqSum : -1;
    std::error_code ec;
    fs::remove(tailFile, ec);
}

void BM_FirstRead_Mix(benchmark::State& state) { firstRead(state, logs().mix); }
void BM_FirstRead_ToolResults(benchmark::State& state) { firstRead(state, logs().results); }
BENCHMARK(BM_FirstRead_Mix)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstRead_ToolResults)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_NewLine(benchmark::State& state) {
    auto& cache = ChatLogCache::shared();
    const std::string big = logs().mix, small = logs().mixTen;
    cache.items(big, never, never);
    cache.items(small, never, never);
    const std::string pad(900, 'x');
    double bigSum = 0, smallSum = 0;
    unsigned n = 0;
    for (auto _ : state) {
        const std::string record = R"({"type":"user","uuid":"new-)" + std::to_string(n++) +
                                   R"(","timestamp":"2026-12-16T05:00:00.000Z","message":{"role":"user","content":"one more )" + pad + "\"}}\n";
        std::ofstream(big, std::ios::app | std::ios::binary) << record;
        std::ofstream(small, std::ios::app | std::ios::binary) << record;
        auto t = Clock::now();
        benchmark::DoNotOptimize(cache.items(big, never, never));
        const double bigMs = ms(Clock::now() - t);
        t = Clock::now();
        benchmark::DoNotOptimize(cache.items(small, never, never));
        const double smallMs = ms(Clock::now() - t);
        state.SetIterationTime(bigMs / 1000);
        bigSum += bigMs;
        smallSum += smallMs;
    }
    const double count = static_cast<double>(state.iterations());
    state.counters["new_line_100MB_ms"] = bigSum / count;
    state.counters["new_line_10MB_ms"] = smallSum / count;
    state.counters["ratio_100_10"] = bigSum / smallSum;
}
BENCHMARK(BM_NewLine)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

namespace {
// The first read alone, many times (for a profiler).
void BM_FirstReadAlone_ToolResults(benchmark::State& state) {
    for (auto _ : state) {
        tarvish::ChatLogCache cache;
        benchmark::DoNotOptimize(cache.items(logs().results, never, never));
    }
}
BENCHMARK(BM_FirstReadAlone_ToolResults)->Unit(benchmark::kMillisecond)->Iterations(100);
}  // namespace

namespace {
std::vector<std::string> tailLines(const std::string& path) {
    std::vector<std::string> out;
    const std::string bytes = tail(path);
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        out.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return out;
}
void BM_ReaderOnTail_ToolResults(benchmark::State& state) {
    const auto lines = tailLines(logs().results);
    for (auto _ : state)
        for (const auto& l : lines) benchmark::DoNotOptimize(tarvish::TranscriptRecord::read(l));
}
void BM_NlohmannOnTail_ToolResults(benchmark::State& state) {
    const auto lines = tailLines(logs().results);
    for (auto _ : state)
        for (const auto& l : lines) benchmark::DoNotOptimize(nlohmann::json::parse(l, nullptr, false));
}
BENCHMARK(BM_ReaderOnTail_ToolResults)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_NlohmannOnTail_ToolResults)->Unit(benchmark::kMillisecond)->Iterations(30);
}  // namespace

namespace {
void BM_FollowerAlone_ToolResults(benchmark::State& state) {
    for (auto _ : state) {
        tarvish::LogFollower f(tarvish::ChatLogCache::tailBytes);
        benchmark::DoNotOptimize(f.newLines(logs().results));
    }
}
void BM_ParserOnTail_ToolResults(benchmark::State& state) {
    const auto lines = tailLines(logs().results);
    for (auto _ : state) {
        tarvish::ChatLog::Parser p;
        for (std::size_t i = 0; i < lines.size(); ++i) p.feed(lines[i], static_cast<std::int64_t>(i));
        benchmark::DoNotOptimize(p.result(never, never));
    }
}
BENCHMARK(BM_FollowerAlone_ToolResults)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ParserOnTail_ToolResults)->Unit(benchmark::kMillisecond)->Iterations(30);
}  // namespace
