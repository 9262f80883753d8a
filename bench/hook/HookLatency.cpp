// What a hook costs Claude Code, and what the hook socket carries. Boots the headless central
// state with its real socket (inert neighbours otherwise, data in a folder of this run), turns
// the GLib main loop as the application does, and from a second thread:
//
//  1. runs `<tool> hook-start`, `hook-context` and `hook-gate`, each with a typical payload of
//     its event on its standard input (SessionStart, UserPromptSubmit, a PreToolUse the gate
//     lets through), from a tab of the running state, next to a hook that is only `true`; all
//     as whole processes (spawn, wait), interleaved, many times; prints the medians and each
//     ratio against the target (our hook at most 1.1x the bare `true`). Also hook-context and
//     `true` through `sh -c`, the way Claude Code starts a hook command. Every run starts with
//     the main thread idle.
//  2. has `clients` concurrent clients send `ping` for `seconds`; prints requests per second
//     and the median and 99th-percentile latency.
//
// Run by bench/hook-latency (make bench). Prints; never fails on a missed target.
#include <fcntl.h>
#include <glib.h>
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
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/AppState.hpp"
#include "app/SocketServer.hpp"
#include "platform/JSONValue.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"
#include "../support/HeadlessState.hpp"

extern char** environ;

namespace {

using namespace tarvish;
using bench::Clock;

constexpr double targetRatio = 1.1;

struct Options {
    std::string tool;
    int runs = 300;
    int clients = 50;
    double seconds = 5;
    double serve = 0;  // > 0: only serve that long, for timing or tracing the tool by hand
};

using bench::micros;
using bench::percentile;

// Spawns argv with `input` on a pipe as standard input and the output thrown away, as a hook
// runs; returns the wall time from spawn to reaped exit, or a negative number on failure.
double timeProcess(const std::vector<std::string>& argv, const std::string& input, char** envp) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    // The payload fits the pipe's buffer, so it is written before the child starts reading.
    if (::write(pipeFds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return -1;
    ::close(pipeFds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    if (rc != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    double took = micros(Clock::now() - start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

// The hook's JSON as Claude Code writes it, one of its own for each run: a repeated prompt is
// answered at once as a late copy, and a real session starts once.
enum class Event { prompt, start, toolUse };

std::string payload(Event event, int run, const std::string& cwd) {
    const std::string n = std::to_string(run);
    const std::string session = "5c1f0e2a-9d7b-4c7e-8f0a-" + std::string(12 - std::min<std::size_t>(12, n.size()), '0') + n;
    JSONValue::Object common{{"session_id", JSONValue(session)},
                             {"transcript_path", JSONValue(cwd + "/.claude/" + session + ".jsonl")},
                             {"cwd", JSONValue(cwd)}};
    switch (event) {
        case Event::prompt:
            common["session_id"] = JSONValue("5c1f0e2a-9d7b-4c7e-8f0a-1b2c3d4e5f60");
            common["transcript_path"] = JSONValue(cwd + "/.claude/5c1f0e2a.jsonl");
            common["permission_mode"] = JSONValue("default");
            common["hook_event_name"] = JSONValue("UserPromptSubmit");
            common["prompt"] = JSONValue("Add a login page with email and password, and a test for it (run " + n + ")");
            break;
        case Event::start:
            common["hook_event_name"] = JSONValue("SessionStart");
            common["source"] = JSONValue("startup");
            break;
        case Event::toolUse:
            // A tool call of a running session that nobody stopped: the gate lets it through.
            common["session_id"] = JSONValue("5c1f0e2a-9d7b-4c7e-8f0a-1b2c3d4e5f60");
            common["transcript_path"] = JSONValue(cwd + "/.claude/5c1f0e2a.jsonl");
            common["permission_mode"] = JSONValue("default");
            common["hook_event_name"] = JSONValue("PreToolUse");
            common["tool_name"] = JSONValue("Bash");
            common["tool_input"] = JSONValue::object({{"command", "ls -la src (run " + n + ")"}, {"description", "List the sources"}});
            common["tool_use_id"] = JSONValue("toolu_01A09q90qw90lq917835lq9" + n);
            break;
    }
    return JSONValue(std::move(common)).json();
}

struct Series {
    const char* name;
    std::vector<std::string> argv;
    Event event = Event::prompt;
    std::vector<double> times;
    bool noApplication = false;  // the socket names no listening application
};

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Returns once the main thread has run everything queued for it so far: each timed run starts
// with the application idle, as hooks come seconds apart, not with the work an earlier run
// left behind (a prompt's chat and room turn run after its answer).
void waitForMainThread() {
    std::promise<void> idle;
    auto future = idle.get_future();
    MainQueue::post([&idle] { idle.set_value(); });
    future.wait();
}

void hookLatency(const Options& o, const std::string& socket, const std::string& tab, const std::string& cwd) {
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "TARVISH_", 8) != 0) envText.emplace_back(*e);
    }
    envText.push_back("TARVISH_SESSION=" + tab);
    std::vector<std::string> absentText = envText;
    envText.push_back("TARVISH_SOCKET=" + socket);
    absentText.push_back("TARVISH_SOCKET=" + socket + ".absent");
    std::vector<char*> envp = pointers(envText), absentEnvp = pointers(absentText);

    const std::string hookLine = "'" + o.tool + "' hook-context";
    std::vector<Series> series = {
        {"true", {"true"}, Event::prompt, {}},
        {"tarvish hook-start", {o.tool, "hook-start"}, Event::start, {}},
        {"tarvish hook-context", {o.tool, "hook-context"}, Event::prompt, {}},
        {"tarvish hook-gate", {o.tool, "hook-gate"}, Event::toolUse, {}},
        {"tarvish ping", {o.tool, "ping"}, Event::prompt, {}},
        {"hook-context, no application", {o.tool, "hook-context"}, Event::prompt, {}, true},
        // A path, so that the shell starts a process for it as it does for the tool, not its built-in.
        {"sh -c /usr/bin/true", {"/bin/sh", "-c", "/usr/bin/true"}, Event::prompt, {}},
        {"sh -c 'tarvish hook-context'", {"/bin/sh", "-c", hookLine}, Event::prompt, {}},
    };
    const int warmup = 20;
    int runs = 0;
    for (int run = -warmup; run < o.runs; ++run) {
        for (auto& s : series) {
            waitForMainThread();
            double t = timeProcess(s.argv, payload(s.event, runs++, cwd), s.noApplication ? absentEnvp.data() : envp.data());
            if (t < 0) {
                std::printf("hook latency: %s failed\n", s.name);
                return;
            }
            if (run >= 0) s.times.push_back(t);
        }
    }
    std::printf("hook latency (%d runs each, whole processes, a payload of its own on standard input each run)\n", o.runs);
    for (const auto& s : series)
        std::printf("  %-30s median %8.0f us   p90 %8.0f us\n", s.name, percentile(s.times, 0.5),
                    percentile(s.times, 0.9));
    const double bare = percentile(series[0].times, 0.5);
    for (std::size_t i : {1, 2, 3}) {
        const double ratio = percentile(series[i].times, 0.5) / bare;
        std::printf("  ratio %-22s / true:    %.2fx  (target <= %.1fx: %s)\n", series[i].name, ratio, targetRatio,
                    ratio <= targetRatio ? "met" : "NOT met");
    }
    double shell = percentile(series[7].times, 0.5) / percentile(series[6].times, 0.5);
    std::printf("  ratio through sh -c, as Claude Code runs hooks: %.2fx\n", shell);
}

// The application's own share of each hook: the main thread's time for the notice and for the
// request that follows it until that request's answer, and the rest of the request's turn after
// the answer, called directly (no socket, no process).
void mainThreadShare(AppState& app, const std::string& tab, const std::string& cwd, int runs) {
    struct Kind {
        const char* name;
        Event event;
        const char* then;  // the request after the notice; none for a notice alone
        std::vector<double> notice, answer, after;
    };
    std::vector<Kind> kinds = {{"hook-start", Event::start, nullptr, {}, {}, {}},
                               {"hook-context", Event::prompt, "pending", {}, {}, {}},
                               {"hook-gate", Event::toolUse, "gate", {}, {}, {}}};
    for (int run = 0; run < runs; ++run) {
        for (auto& k : kinds) {
            JSONValue hookPayload = *JSONValue::parse(payload(k.event, 1'000'000 + run, cwd));
            JSONValue hook = JSONValue::object({{"kind", "hook"}, {"txSession", tab}, {"payload", hookPayload}});
            std::optional<JSONValue> then;
            if (k.then && std::string(k.then) == "pending")
                then = JSONValue::object({{"kind", "pending"}, {"txSession", tab}, {"event", "UserPromptSubmit"},
                                          {"tty", ""}, {"payload", hookPayload}});
            else if (k.then)
                then = JSONValue::object({{"kind", "gate"}, {"txSession", tab}, {"session", hookPayload.stringOr("session_id")},
                                          {"agent", ""}});
            std::promise<void> done;
            MainQueue::post([&] {
                auto start = Clock::now();
                app.handle(hook, [](std::optional<std::string>) {});
                auto between = Clock::now();
                if (then) {
                    auto answered = between;
                    app.handle(*then, [&answered](std::optional<std::string>) { answered = Clock::now(); });
                    k.answer.push_back(micros(answered - between));
                    k.after.push_back(micros(Clock::now() - answered));
                }
                k.notice.push_back(micros(between - start));
                done.set_value();
            });
            done.get_future().wait();
        }
    }
    std::printf("  application main thread, called directly (median):\n");
    for (const auto& k : kinds) {
        if (!k.then) {
            std::printf("    %-13s notice %4.0f us\n", k.name, percentile(k.notice, 0.5));
            continue;
        }
        std::printf("    %-13s notice %4.0f us, then %s %4.0f us to its answer and %4.0f us after it\n", k.name,
                    percentile(k.notice, 0.5), k.then, percentile(k.answer, 0.5), percentile(k.after, 0.5));
    }
}

// One ping answered "ok".
bool ping(const std::string& socket) { return bench::ping(socket).find("\"status\":\"ok\"") != std::string::npos; }

void throughput(const Options& o, const std::string& socket) {
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(o.clients));
    std::atomic<long> failures{0};
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    auto began = Clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < o.clients; ++c) {
        clients.emplace_back([&, c] {
            auto& mine = latencies[static_cast<std::size_t>(c)];
            while (Clock::now() < end) {
                auto start = Clock::now();
                if (ping(socket))
                    mine.push_back(micros(Clock::now() - start));
                else
                    ++failures;
            }
        });
    }
    for (auto& t : clients) t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
    std::vector<double> all;
    for (const auto& v : latencies) all.insert(all.end(), v.begin(), v.end());
    std::printf("socket throughput (%d concurrent clients sending ping for %.0f s)\n", o.clients, o.seconds);
    std::printf("  %zu answers, %ld failures: %.0f requests/s   median %.0f us   p99 %.0f us\n", all.size(),
                failures.load(), static_cast<double>(all.size()) / elapsed, percentile(all, 0.5),
                percentile(all, 0.99));
}

int usage() {
    std::fprintf(stderr, "usage: tarvish_hook_bench --tool <path of the built tarvish> [--runs N] [--clients N] [--seconds S]\n"
                         "       tarvish_hook_bench --tool <path> --serve S   (only serve S seconds, printing the tab's environment)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i], value = argv[i + 1];
        if (key == "--tool") o.tool = value;
        else if (key == "--runs") o.runs = std::max(1, std::atoi(value.c_str()));
        else if (key == "--clients") o.clients = std::max(1, std::atoi(value.c_str()));
        else if (key == "--seconds") o.seconds = std::max(0.1, std::atof(value.c_str()));
        else if (key == "--serve") o.serve = std::atof(value.c_str());
        else return usage();
    }
    if (o.tool.empty() || ::access(o.tool.c_str(), X_OK) != 0) return usage();

    // Data, settings and the socket in a folder of this run, never the user's own.
    const std::string root = bench::makeRunHome();
    if (root.empty()) return 1;
    const std::string project = root + "/project";
    std::filesystem::create_directories(project);

    std::shared_ptr<Session> tab;
    int code = bench::withHeadlessState(
        "tarvish_hook_bench", [&](AppState& app) { tab = app.newSession(project); },
        [&](AppState& app, const std::string& socket) {
            if (o.serve > 0) {
                std::printf("TARVISH_SOCKET=%s TARVISH_SESSION=%s\n", socket.c_str(), tab->id.c_str());
                std::fflush(stdout);
                std::this_thread::sleep_for(std::chrono::duration<double>(o.serve));
            } else {
                hookLatency(o, socket, tab->id, project);
                mainThreadShare(app, tab->id, project, 100);
                throughput(o, socket);
            }
        });
    tab.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return code;
}
