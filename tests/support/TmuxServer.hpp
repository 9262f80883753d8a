#pragma once
// A private tmux server for one test: its own socket in the test process's tmux folder
// (TMUX_TMPDIR, set for every test process), one session running the given command in a
// 120×30 window, and nothing read from the user's tmux configuration. The server is ended by
// its process id when the helper goes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Shell.hpp"

namespace tarvish::test {

class TmuxServer {
public:
    // Starts the server with one detached session running argv (a shell when empty).
    explicit TmuxServer(const std::string& name, const std::vector<std::string>& argv = {},
                        const std::optional<std::string>& cwd = std::nullopt)
        : name_(name) {
        std::vector<std::string> args{"new-session", "-d", "-s", "main", "-x", "120", "-y", "30"};
        if (cwd) args.insert(args.end(), {"-c", *cwd});
        if (!argv.empty()) {
            args.push_back("--");
            args.insert(args.end(), argv.begin(), argv.end());
        }
        if (tmux(args).status != 0) return;
        auto pid = tmux({"display-message", "-p", "#{pid}"});
        pid_ = static_cast<pid_t>(std::atol(pid.out.c_str()));
        socket_ = Shell::runArgv({"tmux", "-L", name_, "-f", "/dev/null", "display-message", "-p", "#{socket_path}"}).out;
        while (!socket_.empty() && socket_.back() == '\n') socket_.pop_back();
    }
    ~TmuxServer() { stop(); }
    TmuxServer(const TmuxServer&) = delete;
    TmuxServer& operator=(const TmuxServer&) = delete;

    bool ok() const { return pid_ > 0 && !socket_.empty(); }
    pid_t pid() const { return pid_; }
    const std::string& socket() const { return socket_; }

    // One tmux command against this server.
    ShellResult tmux(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"tmux", "-L", name_, "-f", "/dev/null"};
        argv.insert(argv.end(), args.begin(), args.end());
        return Shell::runArgv(argv, std::nullopt, std::nullopt, {}, 10);
    }
    // A format of the first pane, e.g. "#{pane_tty}".
    std::string pane(const std::string& format, const std::string& target = "main") const {
        auto out = tmux({"display-message", "-p", "-t", target, format}).out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    // Ends the server by its process id and waits until it is gone (a server that has ended
    // but is not yet reaped by whoever adopted it counts as gone).
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && running(pid_); ++i) ::usleep(20000);
        if (running(pid_)) ::kill(pid_, SIGKILL);
        pid_ = 0;
    }

private:
    static bool running(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        const size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
    }

    std::string name_;
    pid_t pid_ = 0;
    std::string socket_;
};

}  // namespace tarvish::test
