#pragma once
// FirstRun is the state of the first-run window: step 1 picks the developer tools the bar is
// built around (tools found on this computer are ticked until the user clicks a card), step 2
// shows the two ways to use Tarvish and, the first time it is shown, installs Claude Code's
// terminal setup (tool link, slash command, hooks). "Open Tarvish" hands the chosen ids to the
// opener. Lives as long as its window; the window's view draws it and turns clicks into calls.
// Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core/ToolInfo.hpp"

namespace tarvish {

class ToolCatalog;

class FirstRun {
public:
    struct Hooks {
        std::function<bool()> installTerminalSetup;                 // true when every piece went in
        std::function<void(std::vector<std::string> tools)> launch;  // "Open Tarvish"
    };
    // Starts on step 1 with the tools enabled so far ticked.
    FirstRun(ToolCatalog& tools, Hooks hooks);
    ~FirstRun();
    FirstRun(const FirstRun&) = delete;
    FirstRun& operator=(const FirstRun&) = delete;

    // The window came on screen: starts looking for installed tools.
    void shown();

    // The tools offered: those of the catalogue the core script has preset buttons for.
    std::vector<ToolInfo> pickable() const;
    // The ticked ids in catalogue order, without ids the catalogue does not know.
    std::vector<std::string> chosen() const;
    const std::set<std::string>& selected() const { return selected_; }
    bool on(const std::string& id) const { return selected_.count(id) > 0; }
    bool found(const std::string& id) const;  // detected on this computer
    bool touched() const { return touched_; }
    int step() const { return step_; }
    std::optional<bool> terminalReady() const { return terminalReady_; }

    // Fixed and computed texts of the window.
    static constexpr const char* pickTitle = "Pick the dev tools you use";
    std::string subtitle() const;
    std::string countText() const;  // "<n> selected"
    static constexpr const char* alwaysOn =
        "Everyday actions are always on \u2014 open pages, paste keys, view docs, run commands, add files, speak.";
    static constexpr const char* waysTitle = "Two ways to use Tarvish";
    struct Way {
        const char* title;
        const char* text;
    };
    static constexpr Way appWay{"Open the Tarvish app", "A terminal with your bar below it. Use it like any terminal."};
    static constexpr Way tmuxWay{"Or in tmux", "Just type claude in tmux. The bar floats beside it."};
    static const std::vector<std::string>& worksInBoth();
    static const std::vector<std::string>& extraInApp();

    void toggle(const std::string& id);  // a click on a tool card
    void next();                         // step 1 → 2 (installs the terminal setup once)
    void back();                         // step 2 → 1
    void open();                         // "Open Tarvish"

    // Anything shown changed: the view draws again.
    sigc::signal<void()> changed;

private:
    void detected(const std::set<std::string>& ids);

    ToolCatalog& tools_;
    Hooks hooks_;
    std::set<std::string> selected_;
    bool touched_ = false;
    int step_ = 1;
    std::optional<bool> terminalReady_;
    std::vector<sigc::connection> watches_;
};

}  // namespace tarvish
