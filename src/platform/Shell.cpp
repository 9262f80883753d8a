#include "platform/Shell.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/Paths.hpp"
#include "platform/Text.hpp"

extern char** environ;

namespace tarvish::Shell {
namespace {

constexpr auto pollInterval = std::chrono::milliseconds(20);
constexpr auto readerGrace = std::chrono::seconds(2);
constexpr auto killGrace = std::chrono::seconds(2);

// Both output readers report here; the caller waits for them at most readerGrace.
struct Outputs {
    std::mutex m;
    std::condition_variable cv;
    std::string out, err;
    bool outDone = false, errDone = false;
};

// Appends as it reads, so that what arrived before a grandchild kept the pipe open is not lost.
void readAll(int fd, std::shared_ptr<Outputs> o, bool isErr) {
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            std::lock_guard lock(o->m);
            (isErr ? o->err : o->out).append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fd);
    std::lock_guard lock(o->m);
    (isErr ? o->errDone : o->outDone) = true;
    o->cv.notify_all();
}

std::vector<std::string> buildEnv(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : extra) env[k] = v;
    const std::string integration = Paths::resources() + "/integration";
    auto path = env.find("PATH");
    std::string rest = path != env.end() ? path->second : "/usr/bin:/bin";
    env["PATH"] = integration + "/bin:" + rest;
    env["TARVISH_HOME"] = integration;
    std::vector<std::string> out;
    out.reserve(env.size());
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

}  // namespace

std::vector<char*> cstrings(std::vector<std::string>& v) {
    std::vector<char*> p;
    p.reserve(v.size() + 1);
    for (auto& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

void ignoreSigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

namespace {
// The soft limit of open files the process started with, once it was raised.
std::atomic<rlim_t> startingFileLimit{RLIM_INFINITY};
std::atomic<bool> fileLimitRaised{false};
}  // namespace

void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    const rlim_t starting = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    startingFileLimit = starting;
    fileLimitRaised = true;
}

void giveBackOpenFileLimit(pid_t child) {
    if (!fileLimitRaised || child <= 0) return;
    rlimit limit{};
    if (::prlimit(child, RLIMIT_NOFILE, nullptr, &limit) != 0) return;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, startingFileLimit);
    ::prlimit(child, RLIMIT_NOFILE, &limit, nullptr);
}

std::string loginShell() {
    if (auto* pw = getpwuid(getuid()); pw && pw->pw_shell && *pw->pw_shell && ::access(pw->pw_shell, X_OK) == 0)
        return pw->pw_shell;
    return "/bin/bash";
}

std::vector<std::string> lookupShell() {
    std::string shell = loginShell();
    std::string base = shell.substr(shell.rfind('/') + 1);
    // A plain array, not a static set: worker threads call this, and a static object is destroyed
    // at exit while one may still be running.
    static constexpr std::string_view shLike[] = {"sh", "bash", "zsh", "dash", "ksh", "mksh", "yash", "ash"};
    if (std::find(std::begin(shLike), std::end(shLike), base) != std::end(shLike)) return {shell, "-lc"};
    return {"/bin/sh", "-c"};
}

std::string quote(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    q += "'";
    return q;
}

ShellResult run(const std::string& command, const std::optional<std::string>& cwd,
                const std::optional<std::string>& stdinText, const std::map<std::string, std::string>& env,
                double timeoutSeconds) {
    // A login profile may set PATH afresh (Debian's /etc/profile does), so the integration
    // tools are put in front again after it has run.
    std::string line = "export PATH=" + quote(Paths::resources() + "/integration/bin") + ":\"$PATH\"; " + command;
    return runArgv({loginShell(), "-lc", line}, cwd, stdinText, env, timeoutSeconds);
}

ShellResult runArgv(const std::vector<std::string>& argvIn, const std::optional<std::string>& cwd,
                    const std::optional<std::string>& stdinText, const std::map<std::string, std::string>& env,
                    double timeoutSeconds) {
    ignoreSigpipe();
    ShellResult result;
    if (argvIn.empty()) return {127, "", "No program to run."};
    int inPipe[2], outPipe[2], errPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0) return {127, "", std::strerror(errno)};
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        ::close(inPipe[0]), ::close(inPipe[1]);
        return {127, "", std::strerror(errno)};
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]}) ::close(fd);
        return {127, "", std::strerror(errno)};
    }

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    if (cwd) posix_spawn_file_actions_addchdir_np(&fa, cwd->c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a time-out ends the whole command and not just the shell.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argvStore(argvIn);
    auto argv = cstrings(argvStore);
    auto envStore = buildEnv(env);
    auto envp = cstrings(envStore);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        for (int fd : {inPipe[1], outPipe[0], errPipe[0]}) ::close(fd);
        std::string why = std::strerror(rc);
        if (cwd && rc == ENOENT) why = "The folder " + *cwd + " does not exist.";
        return {127, "", why};
    }
    giveBackOpenFileLimit(pid);

    auto outputs = std::make_shared<Outputs>();
    std::thread(readAll, outPipe[0], outputs, false).detach();
    std::thread(readAll, errPipe[0], outputs, true).detach();
    // The input is written on its own thread, so a command that does not read it cannot stall us.
    std::thread([fd = inPipe[1], text = stdinText.value_or("")] {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    }).detach();

    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 0));
    int wstatus = 0;
    bool exited = false;
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t r = ::waitpid(pid, &wstatus, WNOHANG);
        if (r == pid) {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    if (!exited) {
        result.timedOut = true;
        ::kill(-pid, SIGTERM);
        auto killAt = std::chrono::steady_clock::now() + killGrace;
        while (!exited && std::chrono::steady_clock::now() < killAt) {
            if (::waitpid(pid, &wstatus, WNOHANG) == pid) exited = true;
            else std::this_thread::sleep_for(pollInterval);
        }
        if (!exited) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
        }
    }
    {
        std::unique_lock lock(outputs->m);
        outputs->cv.wait_for(lock, readerGrace, [&] { return outputs->outDone && outputs->errDone; });
        // A stream still open (a background child holds it) gives what was read so far.
        result.out = Text::validUtf8(outputs->out);
        result.err = Text::validUtf8(outputs->err);
    }
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus)) result.status = 128 + WTERMSIG(wstatus);
    return result;
}

}  // namespace tarvish::Shell
