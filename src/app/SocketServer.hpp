#pragma once
// SocketServer is the hook socket: a Unix stream socket through which Claude Code's hooks reach
// the running application, one request line in and at most one line out per connection.
// This is the interface the central state starts; the hook-socket work fills in the server.
// Owned by AppState; main thread.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "core/JSONValue.hpp"
#include "platform/TarvishError.hpp"

namespace tarvish {

class SocketServer {
public:
    // Called with the answer text, or with nothing to close the connection without one.
    using Reply = std::function<void(std::optional<std::string>)>;
    using OnMessage = std::function<void(const JSONValue& request, const std::string& raw, Reply reply)>;

    explicit SocketServer(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    int fd() const { return -1; }
    void setOnMessage(OnMessage handler) { onMessage_ = std::move(handler); }
    Status start() { return TarvishError("The hook socket is not built yet."); }
    void stop() {}

    // <runDir>/mac-<pid>.sock; nothing when that is longer than 100 bytes.
    static std::optional<std::string> choosePath(const std::string& runDir, pid_t pid, uid_t uid,
                                                 const std::string& tmpRoot = "/tmp");

private:
    std::string path_;
    OnMessage onMessage_;
};

}  // namespace tarvish
