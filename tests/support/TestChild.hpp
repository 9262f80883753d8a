#pragma once
// A child process of a test, started from an argv and an environment (no shell), ended with TERM
// and, should it linger, KILL three seconds later.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tarvish::test {

struct TestChild {
    pid_t pid = -1;

    TestChild(std::vector<std::string> argv, std::vector<std::string> env) {
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env) e.push_back(s.data());
        e.push_back(nullptr);
        if (posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), e.data()) != 0) {
            pid = -1;
            return;
        }
        // Wait until it runs its program rather than a copy of the test.
        const std::string own = cmdline(::getpid());
        for (int i = 0; i < 400 && cmdline(pid) == own; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    TestChild(const TestChild&) = delete;
    TestChild& operator=(const TestChild&) = delete;

    // True when it ended (and was reaped) within the time.
    bool endsWithin(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (pid > 0 && std::chrono::steady_clock::now() < until) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pid <= 0;
    }

    ~TestChild() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        if (endsWithin(std::chrono::seconds(3))) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

private:
    static std::string cmdline(pid_t p) {
        std::ifstream in("/proc/" + std::to_string(p) + "/cmdline");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace tarvish::test
