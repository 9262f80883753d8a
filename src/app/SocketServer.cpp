#include "app/SocketServer.hpp"

namespace tarvish {

std::optional<std::string> SocketServer::choosePath(const std::string& runDir, pid_t pid, uid_t, const std::string&) {
    std::string path = runDir + "/mac-" + std::to_string(pid) + ".sock";
    if (path.size() > 100) return std::nullopt;
    return path;
}

}  // namespace tarvish
