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
#include <thread>
#include <vector>

#include "app/AppState.hpp"
#include "app/SocketServer.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"

extern char** environ;

namespace {

using namespace tarvish;
using Clock = std::chrono::steady_clock;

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

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

int connectTo(const std::string& socket) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket.c_str(), socket.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One ping: connect, send the line, read one answer line. False on any failure.
bool ping(const std::string& socket) {
    int fd = connectTo(socket);
    if (fd < 0) return false;
    static const char line[] = "{\"kind\":\"ping\"}\n";
    bool ok = ::send(fd, line, sizeof line - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof line - 1);
    std::string answer;
    char buffer[4096];
    while (ok) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
        if (answer.find('\n') != std::string::npos) break;
    }
    ::close(fd);
    return ok && answer.size() > 1 && answer.back() == '\n';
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
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i], value = argv[i + 1];
        if (key == "--echo") o.echoServer = value;
        else if (key == "--clients") o.clients = std::max(1, std::atoi(value.c_str()));
        else if (key == "--requests") o.requests = std::max(1, std::atoi(value.c_str()));
        else if (key == "--rounds") o.rounds = std::max(1, std::atoi(value.c_str()));
        else if (key == "--holders") o.holders = std::max(0, std::atoi(value.c_str()));
        else return usage();
    }
    if (o.echoServer.empty() || ::access(o.echoServer.c_str(), X_OK) != 0) return usage();
    ::signal(SIGPIPE, SIG_IGN);

    // Data, settings and the sockets in a folder of this run, never the user's own.
    std::string root = (std::filesystem::temp_directory_path() / "tarvish-bench-XXXXXX").string();
    if (!::mkdtemp(root.data())) return 1;
    ::setenv("TARVISH_DIR", (root + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    std::filesystem::create_directories(root + "/run");
    ::unsetenv("TARVISH_DEBUG");

    const std::string echoSocket = root + "/echo.sock";
    pid_t echo = 0;
    std::vector<std::string> echoArgs = {o.echoServer, echoSocket};
    char* echoArgv[] = {echoArgs[0].data(), echoArgs[1].data(), nullptr};
    if (::posix_spawn(&echo, echoArgv[0], nullptr, nullptr, echoArgv, environ) != 0) return 1;
    for (int i = 0; i < 200 && !std::filesystem::exists(echoSocket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    int code = 0;
    {
        auto app = AppState::create();
        app->services = AppState::Services::inert();
        app->services.startServer = [](SocketServer& server) { return server.start(); };
        app->boot();
        const std::string socket = app->socketPath();
        if (socket.empty()) {
            std::fprintf(stderr, "tarvish_socket_bench: the socket did not start\n");
            code = 1;
        } else {
            std::atomic<bool> done{false};
            std::thread driver([&] {
                std::vector<Side> sides = {{"tarvish hook socket", socket, {}}, {"single-threaded C server", echoSocket, {}}};
                const int perRound = std::max(1, o.requests / o.rounds);
                for (int r = 0; r < o.rounds; ++r) {
                    // Alternate which side goes first, so neither always meets a warmer machine.
                    round(o, sides[static_cast<std::size_t>(r % 2)], perRound);
                    round(o, sides[static_cast<std::size_t>(1 - r % 2)], perRound);
                }
                report(o, sides);
                holders(o, socket);
                done = true;
                MainQueue::post([] {});  // wakes the loop below
            });
            // The application's loop: block until there is work, as g_application_run does.
            while (!done) g_main_context_iteration(nullptr, TRUE);
            driver.join();
        }
        app->shutdown();
    }
    ::kill(echo, SIGTERM);
    ::waitpid(echo, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return code;
}
