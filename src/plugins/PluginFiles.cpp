#include "plugins/PluginFiles.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Paths.hpp"

namespace tarvish::PluginFiles {

std::optional<std::string> claudeBinary() {
    const std::string& home = Paths::home();
    const std::string candidates[] = {home + "/.local/bin/claude", home + "/.claude/local/claude",
                                      "/opt/homebrew/bin/claude", "/usr/local/bin/claude",
                                      home + "/.npm-global/bin/claude"};
    for (const auto& path : candidates) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

}  // namespace tarvish::PluginFiles
