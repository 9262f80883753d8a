#pragma once
// SocketServer is the hook socket: a Unix stream socket through which Claude Code's hooks, the
// `tarvish` tool and the integration scripts reach the running application. Every connection
// carries one request (one JSON object on one line) and gets at most one line back.
//
// Threads: one thread of its own runs an epoll loop over the listening socket and every
// connection: it reads each request line within its bounds, parses it, posts the request to the
// main thread (onMessage runs there) and keeps the connection until the reply function, which
// any thread may call later, hands it the answer; only the first call counts. A notice's
// connection is closed as soon as the notice is posted (see noticeKind). A connection that
// waits for a person holds a descriptor and a few hundred bytes, never a thread. A request the
// main thread has not picked up within the pickup time-out gets the empty answer instead of
// hanging its caller. Owned by AppState; construct, set onMessage, start() and stop() on the
// main thread. The loop holds the server's shared state weakly: once the server is gone a
// connection ends without an answer.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/JSONValue.hpp"
#include "platform/TarvishError.hpp"

namespace tarvish {

class SocketServer {
public:
    // Called with the answer text, or with nothing to close the connection without one.
    using Reply = std::function<void(std::optional<std::string>)>;
    // The receiver of every parsed request: value, the decoded request text, the reply function.
    using OnMessage = std::function<void(const JSONValue& request, const std::string& raw, Reply reply)>;

    // Fixed error codes of start(), kept with the message for the log line.
    enum class StartFailure { socket = 1, pathTooLong = 2, bind = 3 };

    static constexpr std::chrono::seconds defaultReplyTimeout{600};
    static constexpr std::chrono::seconds defaultReceiveTimeout{5};
    // A request the main thread has not picked up by then gets the empty answer (a hung or busy
    // main thread); one it picked up may wait for the user up to the reply time-out.
    static constexpr std::chrono::seconds defaultPickupTimeout{3};
    // Connections served at once; past the cap, pingReserve more are read for `ping` only, and
    // any connection past those gets the empty answer at once.
    static constexpr std::size_t defaultMaxConnections = 256;
    static constexpr std::size_t pingReserve = 16;
    static constexpr int listenBacklog = 32;
    // sun_path holds 108 bytes; the path and its terminating zero must fit.
    static constexpr std::size_t maxPathBytes = 103;

    explicit SocketServer(std::string path);
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    const std::string& path() const { return path_; }
    // The listening descriptor; -1 before start() and after stop().
    int fd() const { return fd_; }

    // Main thread, before start().
    void setOnMessage(OnMessage handler);
    // Tests shorten the waits; the defaults are the product's.
    void setReplyTimeout(std::chrono::milliseconds timeout);
    void setReceiveTimeout(std::chrono::milliseconds timeout);
    void setPickupTimeout(std::chrono::milliseconds timeout);
    void setMaxConnections(std::size_t cap);

    // Creates, binds (socket file mode 0600) and listens, then starts the accepting thread.
    // Errors: "socket() failed", "socket path too long: <path>", "bind failed: <system text>".
    Status start();
    StartFailure lastFailure() const { return lastFailure_; }

    // Stops accepting, closes the descriptor, removes the socket file, and ends every waiting
    // connection without an answer. Safe to call twice.
    void stop();

    // Number of connections now waiting for their reply (tests and diagnostics).
    std::size_t waitingCount() const;
    // Number of connections being served (read, handled or waiting), for tests and diagnostics.
    std::size_t connectionCount() const;

    // Where the socket goes: <runDir>/mac-<pid>.sock, or when that is longer than 100 bytes,
    // <tmpRoot>/tarvish-<uid>/mac-<pid>.sock. The fallback folder is created with mode 0700 and
    // used only when it is ours: a real folder (not a symbolic link) owned by uid; a folder of
    // ours with a wider mode is narrowed to 0700. Anything else: nothing, and a system-log line.
    static std::optional<std::string> choosePath(const std::string& runDir, pid_t pid, uid_t uid,
                                                 const std::string& tmpRoot = "/tmp");

    // A request of this kind is a notice: never answered. Its connection closes as soon as the
    // request is handed to the main thread, without waiting for the main thread to take it.
    static constexpr std::string_view noticeKind = "hook";
    // A request of this kind carries a notice ("notice") and the request that follows it
    // ("then") on one connection: the handler gets both in one turn of the main thread, the
    // notice first, and the answer is that of the second. Anything else of this kind is handed
    // on as it is.
    static constexpr std::string_view joinedKind = "joined";

    // The fixed answer to a line that is not JSON.
    static constexpr std::string_view invalidJSONReply =
        R"({"status":"invalid","errors":["message is not valid JSON"]})";

    struct Shared;

private:
    std::string path_;
    int fd_ = -1;
    StartFailure lastFailure_ = StartFailure::socket;
    std::shared_ptr<Shared> shared_;
};

}  // namespace tarvish
