#pragma once
// A `claude` where the application's search finds it first (~/.local/bin of the test's home):
// the real Claude Code, aimed at a ClaudeCodePeer's scripted server with the peer's home (its
// answered questions and key). `before` runs first (to note what it was handed). The caller
// removes the file when done.
#include <sys/stat.h>

#include <string>

#include "../TestSupport.hpp"
#include "ClaudeCodePeer.hpp"
#include "platform/Paths.hpp"

namespace tarvish::test {

inline std::string installClaudeShim(const ClaudeCodePeer& peer, const std::string& before = "") {
    const std::string bin = Paths::home() + "/.local/bin/claude";
    std::string script = "#!/bin/sh\n" + before;
    for (const auto& pair : peer.claudeEnvironment())
        if (pair.rfind("PATH=", 0) != 0) script += "export '" + pair + "'\n";
    script += "exec '" + ClaudeCodePeer::executable() + "' \"$@\"\n";
    writeFile(bin, script);
    ::chmod(bin.c_str(), 0755);
    return bin;
}

}  // namespace tarvish::test
