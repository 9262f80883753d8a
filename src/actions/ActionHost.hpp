#pragma once
// ActionHost is everything the action runner may ask of the tab it runs an action for: what the
// tab is, typing into its target (the tab's terminal or an outside terminal), the artifact
// sheet, and the few services of the application an action uses. The tab's bar controller
// (SessionUI) implements it, so that the runner knows nothing of sessions, the bar or windows.
//
// Main thread. The runner keeps only weakHost() across anything that completes later.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

class CoreEngine;

class ActionHost {
public:
    // What the runner needs to know of the tab.
    struct Tab {
        std::string id;       // the session id
        std::string project;  // the tab's folder, as given at opening
        std::string cwd;      // the folder the shell last reported
        bool outside = false;  // the session runs in an outside terminal, not in a tab of ours
    };

    virtual ~ActionHost() = default;

    // The tab; none once it (or the application) is closed.
    virtual std::optional<Tab> tab() const = 0;
    virtual std::weak_ptr<ActionHost> weakHost() = 0;
    // The application's core script; none once the application is gone.
    virtual CoreEngine* engine() = 0;
    // Claude Code runs in the tab (its bar says so).
    virtual bool claudeActive() const = 0;

    // ----- Typing into the tab's target -------------------------------------------------------
    // Raw keys ("\r", Ctrl-U...).
    virtual void typeKeys(const std::string& keys) = 0;
    // Text for Claude Code's input box, not submitted.
    virtual void paste(const std::string& text) = 0;
    // Types text into Claude Code's input box with the user's unsent draft set aside, and
    // submits it.
    virtual void submitText(const std::string& text) = 0;
    // Runs a command line in the Claude Code session's own shell mode ("!" first).
    virtual void typeShellCommand(const std::string& command) = 0;
    // Gives the keyboard focus to the tab's terminal when it is in a window.
    virtual void focus() = 0;

    // ----- The artifact sheet -----------------------------------------------------------------
    // The sheet may show this file (its kind, and a place the sheet may read).
    virtual bool sheetShows(const std::string& path) const = 0;
    // The file lies in a temporary folder whose pages the sheet shows.
    virtual bool sheetTemporary(const std::string& path) const = 0;
    virtual void showInSheet(const std::string& path) = 0;

    // ----- The application --------------------------------------------------------------------
    // The path may be looked into (the privacy rule).
    virtual bool mayLook(const std::string& path) const = 0;
    // The configured document application: none means the desktop's text editor.
    virtual std::optional<std::string> documentApp() const = 0;
    // Opens a new tab in dir running command with extra environment variables.
    virtual void openTab(const std::string& dir, const std::string& command,
                         const std::map<std::string, std::string>& env) = 0;
    // Runs the command in a new outside terminal; false when that cannot be done.
    virtual bool openOutside(const std::string& command, const std::string& dir) = 0;
    // The socket path that commands of ours reach the application through.
    virtual std::string socketPath() const = 0;
    // Arms the notice for when Claude Code finishes in this tab.
    virtual void notifyWhenDone(bool speak, const std::optional<std::string>& about) = 0;
    virtual void takeScreenshot() = 0;
    virtual void startDictation() = 0;

    // ----- The open action card ---------------------------------------------------------------
    // The variable name and typed value of the environment-value card that is open; none
    // when no action card is open.
    struct TypedKey {
        std::string name;
        std::string value;
    };
    virtual std::optional<TypedKey> typedKey() const = 0;
    // The typed value is stored: the card's field is cleared.
    virtual void keySaved() = 0;
};

}  // namespace tarvish
