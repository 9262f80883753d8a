#include "AttachCommand.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <vector>

extern char** environ;

namespace tarvish::tool {

namespace {

// The newest socket of this user named mac-<pid>.sock in the folder whose process still runs.
std::optional<std::string> newestLiveSocket(const std::string& folder, uid_t uid) {
    static const std::regex name("^mac-([0-9]{1,9})\\.sock$");
    std::optional<std::string> best;
    struct timespec bestTime{};
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return best;
    while (dirent* entry = ::readdir(dir)) {
        std::cmatch m;
        if (!std::regex_match(entry->d_name, m, name)) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != uid) continue;
        const pid_t pid = static_cast<pid_t>(std::atol(m[1].str().c_str()));
        if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) continue;
        const bool newer = !best || st.st_mtim.tv_sec > bestTime.tv_sec ||
                           (st.st_mtim.tv_sec == bestTime.tv_sec && st.st_mtim.tv_nsec > bestTime.tv_nsec);
        if (newer) {
            best = path;
            bestTime = st.st_mtim;
        }
    }
    ::closedir(dir);
    return best;
}

// Runs the program (found on PATH) with its argv; its standard output, or none when it failed
// or took longer than the limit.
std::optional<std::string> output(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool late = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            late = true;
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    if (late) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (late || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> findAppSocket(const std::string& runDir, const std::string& tmpRoot, uid_t uid) {
    if (auto found = newestLiveSocket(runDir, uid)) return found;
    return newestLiveSocket(tmpRoot + "/tarvish-" + std::to_string(uid), uid);
}

std::optional<TmuxPane> tmuxPane(const std::string& tmuxVariable, const std::string& paneVariable) {
    static const std::regex pane("^%[0-9]{1,9}$");
    static const std::regex tty("^/dev/pts/[0-9]+$");
    const size_t comma = tmuxVariable.find(',');
    const std::string socket = tmuxVariable.substr(0, comma);
    if (socket.empty() || socket[0] != '/' || !std::regex_match(paneVariable, pane)) return std::nullopt;
    auto out = output({"tmux", "-S", socket, "display-message", "-p", "-t", paneVariable, "#{pane_tty}\t#{socket_path}"},
                      std::chrono::milliseconds(3000));
    if (!out) return std::nullopt;
    std::string answer = *out;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    const size_t tab = answer.find('\t');
    if (tab == std::string::npos) return std::nullopt;
    TmuxPane found{answer.substr(0, tab), answer.substr(tab + 1)};
    if (!std::regex_match(found.tty, tty)) return std::nullopt;
    // The server's own name for its socket; the one in $TMUX when it gives none.
    if (found.socket.empty() || found.socket[0] != '/') found.socket = socket;
    return found;
}

}  // namespace tarvish::tool
