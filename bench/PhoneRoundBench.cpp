// The phone link's second with many phones on long transcripts.
//
// Ten tabs, each with a 20 MB transcript of captured Claude Code 2.1.348 records (the fixture
// session again and again, its ids varied), and four phones on each tab's chat. One record of
// 1 KB is appended to one transcript; BM_PhoneRound times, in the same run and on the same
// append, the Mac chat's ChatLogCache::items of that transcript and then the link's whole second
// (sessions, to-dos and bars, each phone's chat read, compared and sent as an append, sealed).
// Target: the round at most 3× the items() read (counter ratio_items); beside it the same round
// against items() of all ten tabs (ratio_all_tabs), as the round reads all ten. BM_PhoneIdleRound times a
// second in which nothing changed: every phone's chat is read and compared and nothing is sent
// (target: under 5 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "transcript/ChatLogCache.hpp"
#include "guests/FileKeyStore.hpp"
#include "transcript/PhoneChatCache.hpp"
#include "phone/PhoneLink.hpp"
#include "phone/PhoneOutbox.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"

using namespace tarvish;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int tabs = 10, phonesPerTab = 4;
constexpr std::uint64_t transcriptBytes = 20ull * 1024 * 1024;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The captured session's records again and again, each copy's ids made its own.
void writeTranscript(const std::string& path, int tab) {
    std::ifstream in(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/claude-code/transcript.jsonl");
    std::vector<std::string> records;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) records.push_back(line);
    std::ofstream out(path, std::ios::binary);
    std::uint64_t written = 0;
    for (int copy = 0; written < transcriptBytes; ++copy) {
        const std::string mark = "t" + std::to_string(tab) + "c" + std::to_string(copy) + "-";
        for (std::string line : records) {
            for (const char* key : {"\"uuid\":\"", "\"id\":\"", "\"tool_use_id\":\""}) {
                const std::string k = key;
                for (std::size_t at = 0; (at = line.find(k, at)) != std::string::npos; at += k.size() + mark.size())
                    line.insert(at + k.size(), mark);
            }
            out << line << '\n';
            written += line.size() + 1;
        }
    }
}

// A user record of about 1 KB.
std::string kilobyteLine(int n) {
    return R"({"type":"user","uuid":"appended-)" + std::to_string(n) +
           R"(","timestamp":"2026-11-26T09:00:00.000Z","message":{"role":"user","content":")" + std::string(900, 'w') +
           R"("}})";
}

struct Connection : PhoneConnection {
    int sent = 0;
    void send(const std::string&) override { ++sent; }
    void close() override {}
};

struct Host : PhoneHost {
    Accept accept;
    int listen(Accept a) override {
        accept = std::move(a);
        return 1;
    }
    void advertise(const std::string&, int) override {}
    void stop() override {}
};

// The tabs' chats straight from their transcripts, as the application's messages read them.
struct Messages : PhoneMessages {
    std::vector<std::string> paths;
    JSONValue sessionsMessage() override { return JSONValue::object({{"t", JSONValue("sessions")}}); }
    JSONValue todosMessage() override { return JSONValue::object({{"t", JSONValue("todos")}}); }
    JSONValue barMessage(const std::string& s) override {
        return JSONValue::object({{"t", JSONValue("bar")}, {"session", JSONValue(s)}});
    }
    bool hasSession(const std::string&) override { return true; }
    std::vector<sigc::connection> watch(std::function<void()>) override { return {}; }
    std::optional<std::string> projectOf(const std::string&) override { return std::string("/home/u/project"); }
    Chat chat(const std::string& session) override {
        return PhoneChatCache::shared().current(paths.at(std::stoul(session)));
    }
};

struct Rig {
    std::string dir;
    std::shared_ptr<Messages> messages = std::make_shared<Messages>();
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::unique_ptr<Defaults> defaults;
    PhoneOutbox outbox{std::nullopt};
    std::unique_ptr<PhoneLink> link;
    std::vector<std::shared_ptr<Connection>> connections;
    int appended = 0;

    Rig() {
        char tmpl[] = "/tmp/tarvish-bench-round-XXXXXX";
        dir = ::mkdtemp(tmpl);
        for (int t = 0; t < tabs; ++t) {
            messages->paths.push_back(dir + "/t" + std::to_string(t) + ".jsonl");
            writeTranscript(messages->paths.back(), t);
        }
        defaults = std::make_unique<Defaults>(dir + "/defaults.json");
        auto store = std::make_shared<FileKeyStore>(dir + "/keys");
        PhoneLink::Parts parts;
        parts.host = host;
        parts.keyStore = [store] { return store; };
        parts.messages = messages;
        parts.defaults = defaults.get();
        parts.outbox = &outbox;
        link = std::make_unique<PhoneLink>(std::move(parts));
        link->start();
        MainQueue::runUntil([&] { return link->running(); }, 10);
        for (int t = 0; t < tabs; ++t)
            for (int p = 0; p < phonesPerTab; ++p) {
                connections.push_back(std::make_shared<Connection>());
                host->accept(connections.back());
                auto client = link->clients().back();
                link->handle(JSONValue::object({{"t", JSONValue("hello")}}), client);
                link->handle(JSONValue::object({{"t", JSONValue("open")}, {"session", JSONValue(std::to_string(t))}}), client);
            }
        for (const auto& path : messages->paths) ChatLogCache::shared().items(path, nullptr, nullptr);
        link->tick();
    }
    ~Rig() {
        link.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void append() { std::ofstream(messages->paths[0], std::ios::app) << kilobyteLine(++appended) << '\n'; }
    int sent() const {
        int n = 0;
        for (const auto& c : connections) n += c->sent;
        return n;
    }
};

Rig& rig() {
    static Rig* r = new Rig;
    return *r;
}

void BM_PhoneRound(benchmark::State& state) {
    auto& r = rig();
    double items = 0, allTabs = 0, round = 0;
    int sent = 0;
    for (auto _ : state) {
        r.append();
        auto start = Clock::now();
        benchmark::DoNotOptimize(ChatLogCache::shared().items(r.messages->paths[0], nullptr, nullptr));
        const auto read = Clock::now() - start;
        start = Clock::now();
        for (const auto& path : r.messages->paths)
            benchmark::DoNotOptimize(ChatLogCache::shared().items(path, nullptr, nullptr));
        allTabs += ms(Clock::now() - start);
        const int before = r.sent();
        start = Clock::now();
        r.link->tick();
        const auto tick = Clock::now() - start;
        sent += r.sent() - before;
        items += ms(read);
        round += ms(tick);
        state.SetIterationTime(std::chrono::duration<double>(tick).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["items_ms"] = items / n;
    state.counters["round_ms"] = round / n;
    state.counters["ratio_items"] = items > 0 ? round / items : 0;
    // The same second against the Mac chats' reads of all ten tabs (each sees its file again).
    state.counters["all_tabs_ms"] = allTabs / n;
    state.counters["ratio_all_tabs"] = allTabs > 0 ? round / allTabs : 0;
    state.counters["sent_per_round"] = sent / n;  // the four phones of the tab that grew
}
BENCHMARK(BM_PhoneRound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_PhoneIdleRound(benchmark::State& state) {
    auto& r = rig();
    r.link->tick();
    int sent = 0;
    for (auto _ : state) {
        const int before = r.sent();
        r.link->tick();
        sent += r.sent() - before;
    }
    state.counters["sent_per_round"] = sent / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PhoneIdleRound)->Unit(benchmark::kMillisecond);

}  // namespace
