#pragma once
// ClaudeCodePeer runs the real Claude Code command line for an end-to-end test, with no network:
// a throw-away HOME whose ~/.claude.json answers the onboarding, folder-trust and API-key
// questions ahead of time, the scripted Messages-API server of tests/peers/messages-server.js
// on 127.0.0.1, and Claude Code itself in a private tmux server (`tmux -L <name>`). The test
// writes ~/.claude/settings.json (hooks) before start(), types prompts, and reads what Claude
// Code left in HOME (transcript, history) afterwards. The destructor ends the tmux server and
// every process in it and removes the folder.
//
//   if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
//   ClaudeCodePeer peer;
//   peer.writeSettings(ClaudeCodePeer::recordingHooks(peer.root() + "/hooks.jsonl"));
//   ASSERT_TRUE(peer.start()) ...;
//   ASSERT_TRUE(peer.prompt("Say hi [[say Hello.]]")) ...;
//   ASSERT_TRUE(peer.prompt("Run it [[bash echo hi]]")) ...;
//
// The server answers by markers in the prompt: [[say <text>]] (a text answer), [[as <model>
// <text>]] (that text when the request asks for that model), [[bash <command>]] and
// [[tool <Name> <json>]] (tool calls, one after the other in the order they stand, then "Done."
// once the last result comes back), [[reply <text>]] (a text given with the first call); "\n" in
// a said text is a line break. Any other prompt gets "Hello from the scripted server.".
//
// Claude Code is installed once per build tree (tests/peers/install-claude-code, about 300 MB,
// from the npm registry). Test thread only; not thread-safe.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"
#include "platform/TarvishError.hpp"

namespace tarvish::test {

class ClaudeCodePeer {
public:
    struct Options {
        // The folder Claude Code starts in (created, trusted); empty: "project" inside root().
        std::string project;
        // More command-line arguments for claude (e.g. {"--permission-mode", "default"}).
        std::vector<std::string> args;
        // More environment for Claude Code and so for its hooks (e.g. TARVISH_SOCKET); PATH here
        // replaces the inherited one.
        std::map<std::string, std::string> env;
        int columns = 120;
        int rows = 40;
    };

    // Why the real Claude Code cannot run here (the npm registry could not be reached, node or
    // tmux is missing); none when it can. The first call installs it when it is not there yet.
    static std::optional<std::string> unavailable();
    // The installed `claude` executable (empty when unavailable()).
    static std::string executable();
    // A PATH for a peer that finds `folder` first, then the installed `claude`, then what this
    // process finds.
    static std::string searchPath(const std::string& folder);
    // The version the fixtures and the install script use.
    static std::string version();

    ClaudeCodePeer();
    explicit ClaudeCodePeer(Options options);
    ~ClaudeCodePeer();
    ClaudeCodePeer(const ClaudeCodePeer&) = delete;
    ClaudeCodePeer& operator=(const ClaudeCodePeer&) = delete;

    // The throw-away folder holding home/, project/, the server's request log and any file the
    // test wants to keep beside them.
    const std::string& root() const { return root_; }
    const std::string& home() const { return home_; }
    const std::string& project() const { return project_; }
    std::string claudeDir() const { return home_ + "/.claude"; }
    const std::string& apiKey() const { return apiKey_; }

    // Marks one more folder as trusted in ~/.claude.json, so that Claude Code started there
    // (by the application under test, say) opens straight at its prompt.
    void trust(const std::string& folder) const;
    // Writes ~/.claude/settings.json (call before start()).
    void writeSettings(const JSONValue& settings) const;
    // A hook command line that appends each payload it receives to `file`, one JSON per line.
    static std::string recordHookCommand(const std::string& file);
    // Settings with that recording hook on every common hook event.
    static JSONValue recordingHooks(const std::string& file);

    // Starts the Messages server and Claude Code, and waits until its prompt box is shown.
    Status start(double timeoutSeconds = 30);
    // Starts only the Messages server, for a test that runs Claude Code on a terminal of its own
    // (start() does this itself). Then run executable() with claudeArguments() in project(),
    // with exactly claudeEnvironment() (NAME=value) as its environment.
    Status startServer();
    std::vector<std::string> claudeEnvironment() const;
    std::vector<std::string> claudeArguments() const;
    // Types `text`, presses Enter and waits until the turn has ended (after the Stop hooks ran).
    Status prompt(const std::string& text, double timeoutSeconds = 30);
    // Types `text` and presses Enter without waiting for a turn (slash commands, answers).
    Status type(const std::string& text);
    // Sends one tmux key name (Enter, Escape, C-c...).
    Status key(const std::string& name);
    // Types /exit and waits until Claude Code has ended (its SessionEnd hooks have run).
    Status exit(double timeoutSeconds = 15);
    bool running() const;

    // What the terminal shows now (for failure messages and screen checks).
    std::string screen() const;
    // Every request that reached the Messages server, as {"method","path","body"}.
    std::vector<JSONValue> requests() const;
    // The session's transcript under ~/.claude/projects/ (the newest one), and its lines.
    std::optional<std::string> transcriptPath() const;
    std::vector<JSONValue> transcript() const;
    // ~/.claude/history.jsonl's lines.
    std::vector<JSONValue> history() const;
    // Turns that Claude Code has finished so far in this session.
    int finishedTurns() const;

    // Polls `done` every 50 ms until it holds or the time is up; true when it held.
    static bool waitUntil(const std::function<bool()>& done, double timeoutSeconds);
    // The same while turning the main loop (an application's socket hands its requests to it);
    // `done` is asked at most every 0.1 s, as the peer's checks start processes.
    static bool turnMainLoopUntil(const std::function<bool()>& done, double timeoutSeconds);
    // The JSON lines of a file; lines that do not parse (a line still being written) are left out.
    static std::vector<JSONValue> readJsonLines(const std::string& path);

private:
    std::map<std::string, std::string> baseEnvironment() const;
    std::map<std::string, std::string> claudeVariables() const;
    std::vector<std::string> tmux(std::vector<std::string> args) const;
    Status tmuxRun(std::vector<std::string> args) const;
    bool promptBoxShown() const;

    Options options_;
    std::string root_;
    std::string home_;
    std::string project_;
    std::string socketName_;
    std::string apiKey_;
    int port_ = 0;
    int claudePid_ = 0;
    bool serverStarted_ = false;
};

}  // namespace tarvish::test
