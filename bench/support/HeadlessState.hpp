#pragma once
// What the benchmarks that talk to a running application share: a data folder of the run (never
// the user's own), the headless central state with its real hook socket and inert neighbours,
// turned by the GLib main loop as the application turns it, and the statistics they print.
#include <glib.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/AppState.hpp"
#include "app/SocketServer.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish::bench {

using Clock = std::chrono::steady_clock;

inline double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// A connected Unix socket, or -1.
inline int connectTo(const std::string& socket) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket.c_str(), std::min(socket.size() + 1, sizeof addr.sun_path));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One ping as a hook sends it: connect, one line, read the answer line, close. The answer, or
// "" on any failure.
inline std::string ping(const std::string& socket) {
    int fd = connectTo(socket);
    if (fd < 0) return "";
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
    return ok ? answer : "";
}

// Points the data, settings and runtime folders at a new folder of this run; returns it, or ""
// when it could not be made. The caller removes it.
inline std::string makeRunHome() {
    std::string root = (std::filesystem::temp_directory_path() / "tarvish-bench-XXXXXX").string();
    if (!::mkdtemp(root.data())) return "";
    ::setenv("TARVISH_DIR", (root + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    std::filesystem::create_directories(root + "/run");
    ::unsetenv("TARVISH_DEBUG");
    return root;
}

// Boots the headless state, lets `prepare` set it up on the main thread (a tab, say), then runs
// `drive` with the socket's path on a thread of its own while the main loop turns. Returns 1
// when the socket did not start.
inline int withHeadlessState(const char* program, const std::function<void(AppState&)>& prepare,
                             const std::function<void(AppState&, const std::string& socket)>& drive) {
    int code = 0;
    auto app = AppState::create();
    app->services = AppState::Services::inert();
    app->services.startServer = [](SocketServer& server) { return server.start(); };
    app->boot();
    prepare(*app);
    const std::string socket = app->socketPath();
    if (socket.empty()) {
        std::fprintf(stderr, "%s: the socket did not start\n", program);
        code = 1;
    } else {
        std::atomic<bool> done{false};
        std::thread driver([&] {
            drive(*app, socket);
            done = true;
            MainQueue::post([] {});  // wakes the loop below
        });
        // The application's loop: block until there is work, as g_application_run does.
        while (!done) g_main_context_iteration(nullptr, TRUE);
        driver.join();
    }
    app->shutdown();
    return code;
}

}  // namespace tarvish::bench
