// The hook socket's throughput against a reference: the same client, one run, interleaved.
// Boots the headless central state with its real socket (inert neighbours otherwise, data in a
// folder of this run) and turns its GLib main loop as the application does; starts the
// single-threaded C echo server (socket_echo_server) on a Unix socket of its own. Then, in
// alternating rounds, `clients` concurrent clients each send `requests` pings (connect, one
// line, read the answer, close) to one and then the other, and it prints requests per second,
// median and 99th-percentile latency of each and their ratios against the targets. Last, it
// holds `holders` connections open without a finished line (a caller the application has not
// answered yet) and counts the process's threads meanwhile.
//
// Run by bench/socket-throughput (make bench). Prints; never fails on a missed target.
#include <dirent.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

#include "../support/HeadlessState.hpp"

extern char** environ;

namespace {

using namespace tarvish;
using bench::Clock;

constexpr double targetThroughputRatio = 0.5;  // at least half the reference's requests per second
constexpr double targetP99Ratio = 3.0;          // p99 at most three times the reference's
constexpr int targetHolderThreads = 5;          // "a handful" of threads for every waiting caller

struct Options {
    std::string echoServer;
    int clients = 50;
    int requests = 1000;
    int rounds = 4;
    int holders = 300;
};

using bench::micros;
using bench::percentile;

using bench::connectTo;

// A ping answered with a whole line.
bool ping(const std::string& socket) {
    std::string answer = bench::ping(socket);
    return answer.size() > 1 && answer.back() == '\n';
}

struct Side {
    const char* name;
    std::string socket;
    std::vector<double> latencies;
    double seconds = 0;
    long failures = 0;
};

void round(const Options& o, Side& side, int requests) {
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(o.clients));
    std::atomic<long> failures{0};
    auto began = Clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < o.clients; ++c) {
        clients.emplace_back([&, c] {
            auto& mine = latencies[static_cast<std::size_t>(c)];
            mine.reserve(static_cast<std::size_t>(requests));
            for (int r = 0; r < requests; ++r) {
                auto start = Clock::now();
                if (ping(side.socket))
                    mine.push_back(micros(Clock::now() - start));
                else
                    ++failures;
            }
        });
    }
    for (auto& t : clients) t.join();
    side.seconds += std::chrono::duration<double>(Clock::now() - began).count();
    side.failures += failures.load();
    for (const auto& v : latencies) side.latencies.insert(side.latencies.end(), v.begin(), v.end());
}

int threadCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

void holders(const Options& o, const std::string& socket) {
    int before = threadCount();
    std::vector<int> fds;
    for (int i = 0; i < o.holders; ++i) {
        int fd = connectTo(socket);
        if (fd < 0) break;
        // Half a request: the connection stays open, waiting, as a caller whose answer is due.
        ::send(fd, "{\"kind\":", 8, MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int during = threadCount();
    for (int fd : fds) ::close(fd);
    std::printf("waiting connections: %zu held open; threads %d before, %d while they wait (+%d; target <= +%d: %s)\n",
                fds.size(), before, during, during - before, targetHolderThreads,
                during - before <= targetHolderThreads ? "met" : "NOT met");
}

void report(const Options& o, std::vector<Side>& sides) {
    std::printf("socket throughput (%d concurrent clients x %d pings each, %d interleaved rounds)\n", o.clients,
                o.requests, o.rounds);
    for (auto& s : sides) {
        std::printf("  %-26s %7.0f requests/s   p50 %7.0f us   p99 %7.0f us   %ld failures\n", s.name,
                    static_cast<double>(s.latencies.size()) / s.seconds, percentile(s.latencies, 0.5),
                    percentile(s.latencies, 0.99), s.failures);
    }
    const Side& ours = sides[0];
    const Side& ref = sides[1];
    double rate = (static_cast<double>(ours.latencies.size()) / ours.seconds) /
                  (static_cast<double>(ref.latencies.size()) / ref.seconds);
    double p99 = percentile(ours.latencies, 0.99) / percentile(ref.latencies, 0.99);
    std::printf("  ratio requests/s tarvish / reference: %.2fx  (target >= %.1fx: %s)\n", rate, targetThroughputRatio,
                rate >= targetThroughputRatio ? "met" : "NOT met");
    std::printf("  ratio p99 tarvish / reference:        %.2fx  (target <= %.1fx: %s)\n", p99, targetP99Ratio,
                p99 <= targetP99Ratio ? "met" : "NOT met");
}

int usage() {
    std::fprintf(stderr,
                 "usage: tarvish_socket_bench --echo <path of socket_echo_server> [--clients N] [--requests N] "
                 "[--rounds N] [--holders N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const std::pair<std::string_view, int*> counts[] = {
        {"--clients", &o.clients}, {"--requests", &o.requests}, {"--rounds", &o.rounds}, {"--holders", &o.holders}};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--echo") {
            o.echoServer = argv[i + 1];
            continue;
        }
        auto count = std::find_if(std::begin(counts), std::end(counts), [&](const auto& c) { return c.first == option; });
        if (count == std::end(counts)) return usage();
        *count->second = std::max(option == "--holders" ? 0 : 1, std::atoi(argv[i + 1]));
    }
    if (o.echoServer.empty() || ::access(o.echoServer.c_str(), X_OK) != 0) return usage();
    ::signal(SIGPIPE, SIG_IGN);

    // Data, settings and the sockets in a folder of this run, never the user's own.
    const std::string root = bench::makeRunHome();
    if (root.empty()) return 1;

    const std::string echoSocket = root + "/echo.sock";
    pid_t echo = 0;
    std::vector<std::string> echoArgs = {o.echoServer, echoSocket};
    char* echoArgv[] = {echoArgs[0].data(), echoArgs[1].data(), nullptr};
    if (::posix_spawn(&echo, echoArgv[0], nullptr, nullptr, echoArgv, environ) != 0) return 1;
    for (int i = 0; i < 200 && !std::filesystem::exists(echoSocket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    int code = bench::withHeadlessState("tarvish_socket_bench", [](AppState&) {}, [&](AppState&, const std::string& socket) {
        std::vector<Side> sides = {{"tarvish hook socket", socket, {}}, {"single-threaded C server", echoSocket, {}}};
        const int perRound = std::max(1, o.requests / o.rounds);
        for (int r = 0; r < o.rounds; ++r) {
            // Alternate which side goes first, so neither always meets a warmer machine.
            round(o, sides[static_cast<std::size_t>(r % 2)], perRound);
            round(o, sides[static_cast<std::size_t>(1 - r % 2)], perRound);
        }
        report(o, sides);
        holders(o, socket);
    });
    ::kill(echo, SIGTERM);
    ::waitpid(echo, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return code;
}
