#pragma once
// The application binary started over a Claude Code peer on the test's display: the environment
// it gets and the launch on a session bus of its own, as the app journeys start it.
#include <cstdlib>
#include <string>
#include <vector>

#include "../TestSupport.hpp"
#include "../gui/AppLaunch.hpp"
#include "ClaudeCodePeer.hpp"

namespace tarvish::test {

// The environment of an application started over `peer`: Claude Code's, this process's display,
// runtime folder and accessibility setting, debug commands on, then `extra` ("NAME=value"; a name
// given there replaces the one before).
inline std::vector<std::string> peerAppEnvironment(const ClaudeCodePeer& peer, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = peer.claudeEnvironment();
    for (const char* name : {"DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "GTK_A11Y"})
        if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
    env.push_back("TARVISH_DEBUG=1");
    for (const auto& kv : extra) {
        const std::string name = kv.substr(0, kv.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(kv);
    }
    return env;
}

// The trace log of the application started over `peer` ("" before its first line).
inline std::string appTrace(const ClaudeCodePeer& peer) { return readFile(peer.home() + "/.tarvish/tarvish.log"); }

// Starts the application with `env` on a session bus of its own, working on `project`; its pid,
// 0 when it could not start.
inline GPid spawnPeerApp(const std::string& project, const std::vector<std::string>& env) {
    return spawnApp({"dbus-run-session", "--", std::string(TARVISH_BUILD_DIR) + "/tarvish-app", "--project", project}, env,
                    project);
}

}  // namespace tarvish::test
