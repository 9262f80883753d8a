#pragma once
// The Claude Code peer an app journey starts from: the integration tools ahead on its search
// path, its scripted Messages server running, and Tarvish's hooks installed in its home.
#include <string>

#include "../support/ClaudeCodePeer.hpp"
#include "app/HookInstall.hpp"

namespace tarvish::test {

// Sets `peer` (the suite owns it) and answers false when the scripted server did not start.
inline bool startJourneyPeer(ClaudeCodePeer*& peer, ClaudeCodePeer::Options options = {}) {
    const std::string source = TARVISH_SOURCE_DIR;
    options.env["PATH"] = ClaudeCodePeer::searchPath(source + "/resources/integration/bin");
    peer = new ClaudeCodePeer(options);
    if (!peer->startServer()) return false;
    HookInstall::installTerminalSetup(HookInstall::Places{peer->home(), source + "/resources"});
    return true;
}

}  // namespace tarvish::test
