// One activity refresh with 2,000 sleeping children of the benchmark in the process table.
//
// BM_ActivityRefreshAgainstPs: the activity thread's side of one refresh (the process table
// read from /proc, a transcript grown by 100 lines fed to the script, activityUpdate with the
// shipped core script, the answer decoded) against running
// `ps -eo pid,ppid,pgid,pcpu,rss,etime,tty,args` as a process and reading its output, timed in
// the same iteration. Target: ratio <= 0.6.
//
// BM_ActivityMainThread: what a refresh costs the main thread (gathering the tabs, then
// publishing and the speak-up step), with the same table. Target: main_ms < 2.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "activity/ActivityCore.hpp"
#include "activity/ActivityMonitor.hpp"
#include "activity/ActivityWorker.hpp"
#include "app/AppState.hpp"
#include "core/CoreEngine.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int children = 2000;
constexpr int linesPerRefresh = 100;

const std::string& folder() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/tarvish-activity-bench-XXXXXX";
        std::string made = ::mkdtemp(tmpl) ? tmpl : "/tmp/tarvish-activity-bench";
        ::setenv("TARVISH_DIR", made.c_str(), 1);
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return made;
    }();
    return dir;
}

// The benchmark's own sleeping children, ended by their pids when the run ends.
void startChildren() {
    static std::vector<pid_t> pids = [] {
        std::vector<pid_t> out;
        char sleep[] = "/bin/sleep";
        char arg[] = "600";
        char* argv[] = {sleep, arg, nullptr};
        for (int i = 0; i < children; ++i) {
            pid_t pid = 0;
            if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) == 0) out.push_back(pid);
        }
        std::atexit([] {
            for (pid_t pid : pids) ::kill(pid, SIGKILL);
            for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
        });
        return out;
    }();
    (void)pids;
}

std::string scriptPath() { return std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js"; }

// 100 lines of the captured transcript at a time, appended to the bench's transcript.
class GrowingTranscript {
public:
    GrowingTranscript() : path_(folder() + "/transcript.jsonl") {
        std::ifstream in(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/claude-code/transcript.jsonl");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines_.push_back(line);
        std::ofstream(path_, std::ios::trunc);
    }
    void grow() {
        std::ofstream out(path_, std::ios::app);
        for (int i = 0; i < linesPerRefresh && !lines_.empty(); ++i) out << lines_[next_++ % lines_.size()] << "\n";
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> lines_;
    size_t next_ = 0;
};

double psRun() {
    int out[2];
    if (::pipe(out) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char ps[] = "/bin/ps";
    char eo[] = "-eo";
    char cols[] = "pid,ppid,pgid,pcpu,rss,etime,tty,args";
    char* argv[] = {ps, eo, cols, nullptr};
    const auto t0 = Clock::now();
    pid_t pid = 0;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char buffer[65536];
    size_t total = 0;
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) total += static_cast<size_t>(n);
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void BM_ActivityRefreshAgainstPs(benchmark::State& state) {
    folder();
    startChildren();
    GrowingTranscript transcript;
    tarvish::ActivityCore core(scriptPath());
    auto worker = std::make_shared<tarvish::ActivityWorker>(core);
    tarvish::ActivityWork work;
    work.transcripts = {transcript.path()};
    work.sessions = {tarvish::JSONValue::object(
        {{"id", "bench-tab"}, {"name", "bench"}, {"active", true}, {"log", transcript.path()}})};
    // A first listing, so that processor use is measured since a listing as in a running app.
    core.post([&] { worker->refresh(work); });
    core.flush();

    double ours = 0, theirs = 0;
    size_t procs = 0;
    for (auto _ : state) {
        transcript.grow();
        double took = 0;
        core.post([&] {
            const auto t0 = Clock::now();
            auto snap = worker->refresh(work);
            took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            procs = snap.claudes.empty() ? 0 : snap.claudes[0].procs.size();
        });
        core.flush();
        ours += took;
        theirs += psRun();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["refresh_ms"] = ours / n;
    state.counters["ps_ms"] = theirs / n;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["entries"] = static_cast<double>(procs);
}
BENCHMARK(BM_ActivityRefreshAgainstPs)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ActivityMainThread(benchmark::State& state) {
    folder();
    startChildren();
    GrowingTranscript transcript;
    auto app = tarvish::AppState::create(std::make_unique<tarvish::CoreEngine>(scriptPath()));
    app->services = tarvish::AppState::Services::inert();
    app->boot();
    const std::string project = folder() + "/project";
    std::filesystem::create_directories(project);
    auto session = app->newSession(project);
    session->hookTranscript = transcript.path();
    app->hookEvent(session->id, tarvish::JSONValue::object({{"hook_event_name", "SessionStart"},
                                                            {"session_id", "bench-sid"},
                                                            {"source", "startup"},
                                                            {"cwd", project}}));
    tarvish::MainQueue::drain();
    auto monitor = tarvish::ActivityMonitor::create();
    monitor->scriptPath = scriptPath();
    monitor->runDir = folder();
    monitor->start(app->sessionContext());

    double main = 0;
    for (auto _ : state) {
        transcript.grow();
        const int before = monitor->refreshes();
        const auto t0 = Clock::now();
        monitor->refresh();
        const auto t1 = Clock::now();
        monitor->core()->flush();
        const auto t2 = Clock::now();
        while (monitor->refreshes() == before) tarvish::MainQueue::drain();
        const auto t3 = Clock::now();
        main += std::chrono::duration<double, std::milli>((t1 - t0) + (t3 - t2)).count();
    }
    state.counters["main_ms"] = main / static_cast<double>(state.iterations());
    monitor.reset();
    app.reset();
}
BENCHMARK(BM_ActivityMainThread)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
