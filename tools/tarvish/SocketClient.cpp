/*
 * Carries one request line over a Unix stream socket and brings back at most one answer line.
 * exchange connects, sends, closes its writing side and then polls and reads until a newline, end
 * of file, an error or the deadline. Each exchange has its own socket, closed on every way out,
 * and failures show only in the returned Exchange.
 */
#include "SocketClient.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvish::tool {
namespace {

// Splits into whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 us. Zero
// would mean no time-out at all to SO_SNDTIMEO, so callers pass a positive time.
timeval toTimeval(std::chrono::milliseconds ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return tv;
}

// One send may take only part of the bytes, so it goes on from `done`. MSG_NOSIGNAL turns a closed
// peer into an error return instead of a SIGPIPE that would end the tool.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Exchange exchange(const std::string& socketPath, const std::string& line, std::chrono::milliseconds connectTimeout,
                  std::chrono::milliseconds answerTimeout) {
    Exchange result;
    sockaddr_un addr{};
    // The path must leave room for its closing zero byte, which the memcpy below copies too.
    if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) return result;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return result;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // A Unix-socket connect waits for room in a full backlog for at most the send time-out.
    timeval sendTimeout = toTimeval(connectTimeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return result;
    }
    // Set before sending, so a failed write still reads as connected, with no answer.
    result.connected = true;
    if (!sendAll(fd, line + "\n")) {
        ::close(fd);
        return result;
    }
    ::shutdown(fd, SHUT_WR);

    std::string received;
    // One deadline for the whole answer, counted from the end of sending; data arriving in pieces
    // does not extend it.
    auto deadline = std::chrono::steady_clock::now() + answerTimeout;
    char buffer[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // The cap keeps a very long wait within poll's int argument.
        int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero is end of file, the normal end for a notice, which is closed without an answer.
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
        std::size_t newline = received.find('\n');
        if (newline != std::string::npos) {
            // Drops the newline and anything received after it.
            received.resize(newline);
            result.answer = std::move(received);
            ::close(fd);
            return result;
        }
    }
    // The server ends every answer with a newline: bytes without one are an answer cut short
    // (the application died or the wait ran out), which is dropped rather than half printed.
    ::close(fd);
    return result;
}

}  // namespace tarvish::tool
