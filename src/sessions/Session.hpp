#pragma once
// Session is one tab: a login shell in a terminal, working in one project folder, usually
// running Claude Code. Its id never changes. A session attached to an outside terminal has a
// `detached` target instead: its own terminal then stays empty and its shell never starts.
//
// Owned by AppState (sessions by id); everyone else holds a weak_ptr. Refers back to the state
// weakly. Main thread.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Published.hpp"
#include "sessions/SessionTerminal.hpp"

namespace tarvish {

class AppState;
class DetachedTarget;

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(std::string id, std::string project, std::weak_ptr<AppState> app,
            std::optional<std::string> command = std::nullopt);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Makes the terminals of new sessions. Set once by the application when it has a display;
    // the default makes a HeadlessTerminal.
    static std::function<std::unique_ptr<SessionTerminal>()> makeTerminal;

    const std::string id;
    const std::string project;  // the tab's folder, as given at opening
    std::weak_ptr<AppState> app;
    Published<std::string> cwd;     // the folder the shell last reported
    Published<std::string> title;   // starts as the folder's last path component
    Published<bool> exited{false};
    std::optional<std::string> pendingCommand;  // typed once at the first folder report
    std::map<std::string, std::string> extraEnv;
    std::unique_ptr<SessionTerminal> terminal;  // never null
    std::shared_ptr<DetachedTarget> detached;   // set only for an outside-terminal session
    bool lastClaudeActive = false;  // Claude was active at the last bar refresh (AppState writes it)

    // Wires the terminal's reports to this session. Called once, right after creation.
    void configureTerminal();
    // Starts the user's login shell in the terminal with the application's environment.
    void start(const std::string& socketPath);
    // Types text into the session: an outside terminal gets it as a line; a tab gets one
    // bracketed paste when the shell asked for it, else plain typed text.
    void paste(const std::string& text);
    // Runs a typing step without losing the user's unsent draft in Claude Code's input box;
    // `after` is how long the step's own typing takes, after which the draft comes back.
    void submitAside(double after, std::function<void()> step);

    // Terminal reports (also reachable for tests): each defers its work to the main queue.
    void titleChanged(const std::string& title);
    void folderReported(const std::optional<std::string>& folderUrl);
    void processTerminated(int exitCode);

private:
    void applyFolder(const std::optional<std::string>& folderUrl);
};

}  // namespace tarvish
