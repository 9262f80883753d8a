#pragma once
// Helpers for tests that talk to a real SocketServer: a blocking client that runs on its own
// thread while the test's thread turns the main loop (the server hands requests to it).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>

#include "platform/MainQueue.hpp"

namespace tarvish::test {

struct ClientResult {
    bool connected = false;
    std::string received;  // every byte until the server closed
};

inline int connectTo(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline void sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

inline std::string readToEnd(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Sends the bytes (then closes the writing side when halfClose), reads until the server closes.
inline ClientResult talk(const std::string& path, const std::string& bytes, bool halfClose = true,
                         std::chrono::milliseconds pauseBeforeClose = std::chrono::milliseconds(0)) {
    ClientResult r;
    int fd = connectTo(path);
    if (fd < 0) return r;
    r.connected = true;
    sendAll(fd, bytes);
    if (pauseBeforeClose.count() > 0) std::this_thread::sleep_for(pauseBeforeClose);
    if (halfClose) ::shutdown(fd, SHUT_WR);
    r.received = readToEnd(fd);
    ::close(fd);
    return r;
}

// Runs fn on a thread and turns the main loop until it finishes (at most timeoutSeconds).
template <typename Fn>
auto whileLooping(Fn fn, double timeoutSeconds = 20) -> decltype(fn()) {
    auto future = std::async(std::launch::async, std::move(fn));
    MainQueue::runUntil(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeoutSeconds);
    return future.get();
}

}  // namespace tarvish::test
