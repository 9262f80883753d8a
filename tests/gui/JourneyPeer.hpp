#pragma once
// The Claude Code peer an app journey starts from: the integration tools ahead on its search
// path, its scripted Messages server running, and Tarvish's hooks installed in its home.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../TestSupport.hpp"
#include "../support/ClaudeCodePeer.hpp"
#include "../support/PeerApp.hpp"
#include "AppLaunch.hpp"
#include "DebugSocket.hpp"
#include "GuiSupport.hpp"
#include "platform/JSONValue.hpp"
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

// The environment of an application started on the peer: Claude Code's, with a runtime folder
// of the run's own (where its keyring lives), the display and debug commands on.
inline std::vector<std::string> journeyEnvironment(const ClaudeCodePeer& peer) {
    std::filesystem::create_directories(peer.root() + "/run");
    std::filesystem::permissions(peer.root() + "/run", std::filesystem::perms::owner_all);
    return peerAppEnvironment(peer, {"XDG_RUNTIME_DIR=" + peer.root() + "/run"});
}

// Starts the application on the display with the peer's environment and its debug socket, in
// the peer's project, and types `claude` with the peer's arguments at the tab's shell. The
// application's pid (0 when it did not start); `socket` is set once it answers.
inline GPid startJourneyApp(ClaudeCodePeer& peer, const std::vector<std::string>& claudeArgs, std::string& socket) {
    const std::vector<std::string> env = journeyEnvironment(peer);
    const GPid app = spawnPeerApp(peer.project(), env);
    if (app == 0) return 0;
    socket = DebugSocket::waitFor(peer.home() + "/.tarvish/run", 30).path;
    if (socket.empty()) return app;
    std::string command = "claude";
    for (const auto& a : claudeArgs) command += " " + a;
    askSocket(socket, JSONValue::object({{"kind", "debug-type"}, {"text", command + "\r"}}).json());
    return app;
}

// A journey suite's start: the peer running Claude Code with `claudeArgs`, Tarvish's settings
// file holding `config` and whatever `furnish` puts in the peer's home or project, then the
// application with Claude Code typed into its tab. False when the peer or the application did
// not start (`socket` stays empty then), or Claude Code is not installed.
inline bool startJourney(ClaudeCodePeer*& peer, GPid& app, std::string& socket, const std::vector<std::string>& claudeArgs,
                         const std::string& config, const std::function<void(ClaudeCodePeer&)>& furnish = {}) {
    if (ClaudeCodePeer::unavailable()) return false;
    ensureGtk();
    ClaudeCodePeer::Options options;
    options.args = claudeArgs;
    if (!startJourneyPeer(peer, options)) return false;
    std::filesystem::create_directories(peer->home() + "/.tarvish");
    writeFile(peer->home() + "/.tarvish/config.json", config);
    if (furnish) furnish(*peer);
    app = startJourneyApp(*peer, claudeArgs, socket);
    return !socket.empty();
}

// Ends what a journey suite started: its application, then its peer.
inline void endJourney(GPid& app, ClaudeCodePeer*& peer) {
    if (app > 0) stopApp(app);
    app = 0;
    delete peer;
    peer = nullptr;
}

}  // namespace tarvish::test
