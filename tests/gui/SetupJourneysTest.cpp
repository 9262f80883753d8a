// Setting up, end to end: the application binary on the virtual display with a session bus of
// its own, in a throw-away home where the real Claude Code is linked as ~/.local/bin/claude and
// talks to the scripted Messages server. Stand-ins for the `stripe` and `code` command lines sit
// in ~/bin, which the home's ~/.profile puts on the login shell's search path as a desktop
// user's does: `code` records its arguments and installs the add-on as VS Code does.
// A fresh home goes through the first-run window (900 × 560), gets Claude Code's hooks at its
// second step, opens the main window without a tab, and relaunches straight into the app, where Choose Tools reopens the window over D-Bus; a
// brief link handed to a second start reaches the running app, makes its folder and starts
// Claude Code there with the brief's prompt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "../TestSupport.hpp"
#include "../support/ClaudeCodePeer.hpp"
#include "../support/PeerApp.hpp"
#include "../support/StateSupport.hpp"
#include "AppLaunch.hpp"
#include "GuiSupport.hpp"
#include "Png.hpp"
#include "RunningApp.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Shell.hpp"
#include "setup/EditorAddon.hpp"

using namespace tarvish;
using namespace tarvish::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* welcome = "^Welcome to Tarvish$";
constexpr const char* mainWindow = "^Tarvish$";

void executable(const std::string& path, const std::string& text) {
    writeFile(path, text);
    ::chmod(path.c_str(), 0755);
}

// The packaged add-on's version, as the stand-in editor names its install folder.
std::string addonVersion() {
    auto packaged = EditorAddon::bundled(std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-editor.vsix");
    return packaged ? packaged->version : "?";
}

// The peer's home as a user's: claude linked into ~/.local/bin, the stand-ins in ~/bin, and a
// ~/.profile that puts both on the login shell's search path.
void furnish(const ClaudeCodePeer& peer) {
    const std::string home = peer.home();
    fs::create_directories(home + "/.local/bin");
    fs::create_directories(home + "/bin");
    fs::create_symlink(ClaudeCodePeer::executable(), home + "/.local/bin/claude");
    writeFile(home + "/.profile", "PATH=\"$HOME/bin:$HOME/.local/bin:$PATH\"\n");
    executable(home + "/bin/stripe", "#!/bin/sh\nexit 0\n");
    executable(home + "/bin/code", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$HOME/code-argv.log\"\necho --- >> \"$HOME/code-argv.log\"\n"
                                   "mkdir -p \"$HOME/.vscode/extensions/tarvish.tarvish-" +
                                       addonVersion() + "\"\n");
}


bool visible(const std::string& title, double seconds) {
    return xdotool({"search", "--sync", "--onlyvisible", "--name", title}, seconds);
}

// True while nothing of the terminal setup is in the home.
bool noTerminalSetup(const ClaudeCodePeer& peer) {
    std::error_code ec;
    return !fs::exists(peer.home() + "/.claude/commands/tarvish.md", ec) && !fs::exists(peer.home() + "/.local/bin/tarvish", ec) &&
           readFile(peer.home() + "/.claude/settings.json").find("hook-context") == std::string::npos;
}

// Each journey: the scripted server running and the peer's home furnished.
class SetupJourneys : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
        ensureGtk();
        ASSERT_TRUE(peer.startServer().ok());
        furnish(peer);
    }
    ClaudeCodePeer peer;
};

TEST_F(SetupJourneys, AFreshHomePicksToolsGetsTheHooksAndRelaunchesStraightIn) {
    peer.trust(peer.home());  // the new tab's Claude Code starts in the home folder

    std::optional<RunningApp> app(std::in_place, peer);
    ASSERT_TRUE(app->started()) << app->why();
    ASSERT_TRUE(visible(welcome, 30));
    ASSERT_TRUE(app->waitForSocket());
    EXPECT_EQ(app->ask(JSONValue::object({{"kind", "debug-screen"}})), R"({"error":"no session"})") << "no tab yet";
    EXPECT_TRUE(noTerminalSetup(peer)) << "nothing goes in before the second step";

    // The add-on went into the stand-in VS Code once; stripe was found on the login shell's path.
    const std::string installed = "editor add-on for VS Code: missing \u2192 installed";
    EXPECT_TRUE(runUntil([&] { return appTrace(peer).find(installed) != std::string::npos; }, 30)) << appTrace(peer);
    const std::string argvLog = peer.home() + "/code-argv.log";
    const std::string oneInstall = readFile(argvLog);
    EXPECT_EQ(oneInstall.rfind("--install-extension\n", 0), 0u) << oneInstall;
    EXPECT_NE(oneInstall.find("tarvish-editor.vsix\n---\n"), std::string::npos) << oneInstall;
    EXPECT_EQ(oneInstall.find("--force"), std::string::npos) << oneInstall;
    auto detected = [&] {
        auto list = app->askJson(JSONValue::object({{"kind", "debug-firstrun"}}))["detected"];
        return list ? list->json() : std::string();
    };
    EXPECT_TRUE(runUntil([&] { return detected().find("\"stripe\"") != std::string::npos; }, 30)) << detected();
    settle(0.5);
    app->picture("Welcome to Tarvish", "firstrun-step1");
    auto firstRun = shownWindow(welcome);
    ASSERT_TRUE(firstRun);
    EXPECT_EQ(firstRun->width, 900);
    EXPECT_EQ(firstRun->height, 560);

    // Next puts the terminal setup in; Open Tarvish keeps the tools and opens the main window.
    ASSERT_TRUE(runUntil([&] {
        clickBottomRight(welcome);
        return runUntil([&] { return fs::exists(peer.home() + "/.claude/commands/tarvish.md"); }, 2);
    }, 30));
    EXPECT_TRUE(fs::is_symlink(peer.home() + "/.local/bin/tarvish"));
    // The hooks go into Claude Code's settings just after the command file.
    EXPECT_TRUE(runUntil([&] { return readFile(peer.home() + "/.claude/settings.json").find("hook-context") != std::string::npos; }, 30))
        << readFile(peer.home() + "/.claude/settings.json");
    settle(0.5);
    app->picture("Welcome to Tarvish", "firstrun-step2");
    ASSERT_TRUE(runUntil([&] {
        clickBottomRight(welcome);
        return visible(mainWindow, 3);
    }, 40));
    auto config = JSONValue::parse(readFile(peer.home() + "/.tarvish/config.json"));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->boolAt("firstRunDone"), std::optional<bool>(true));
    ASSERT_TRUE((*config)["tools"]) << config->json();
    EXPECT_NE((*config)["tools"]->json().find("\"stripe\""), std::string::npos) << config->json();

    // A newcomer (no known or recent project) gets the main window without a tab: its empty
    // screen offers a new project. The first tab comes from New Tab.
    EXPECT_EQ(app->ask(JSONValue::object({{"kind", "debug-screen"}})), R"({"error":"no session"})") << "no tab yet";
    app->picture("Tarvish", "first-window");
    ASSERT_TRUE(runUntil([&] {
        xdotool({"search", "--sync", "--onlyvisible", "--name", mainWindow, "windowfocus"}, 5);
        xdotool({"key", "ctrl+shift+t"});
        return runUntil([&] { return app->ask(JSONValue::object({{"kind", "debug-screen"}})).rfind("[", 0) == 0; }, 5);
    }, 30));

    // A second tab, Claude Code typed into it: its SessionStart hook reaches the application.
    // The first tab's screen carries a mark, so the switch to the new tab shows.
    app->ask(JSONValue::object({{"kind", "debug-type"}, {"text", "echo first-tab-mark\r"}}));
    ASSERT_TRUE(runUntil([&] { return app->screen().find("\nfirst-tab-mark") != std::string::npos; }, 20)) << app->screen();
    ASSERT_TRUE(runUntil([&] {
        xdotool({"search", "--sync", "--onlyvisible", "--name", mainWindow, "windowfocus"}, 5);
        xdotool({"key", "ctrl+shift+t"});
        return runUntil([&] { return app->screen().find("first-tab-mark") == std::string::npos; }, 5);
    }, 30));
    app->ask(JSONValue::object({{"kind", "debug-type"}, {"text", "claude\r"}}));
    const std::string hooksLog = peer.home() + "/.tarvish/hooks.log";
    EXPECT_TRUE(runUntil([&] { return readFile(hooksLog).find("\"hook_event_name\":\"SessionStart\"") != std::string::npos; }, 60))
        << app->screen();
    EXPECT_TRUE(app->stop());
    // Both tabs were remembered; Claude Code ran in the new one.
    auto defaults = JSONValue::parse(readFile(peer.home() + "/.config/tarvish/defaults.json"));
    ASSERT_TRUE(defaults);
    auto tabs = (*defaults)["restoreTabs"];
    ASSERT_TRUE(tabs && tabs->arrayItems() && tabs->arrayItems()->size() >= 2u) << defaults->pretty();
    const auto& remembered = *tabs->arrayItems();
    EXPECT_FALSE(remembered.front()["claude"]) << defaults->pretty();
    EXPECT_TRUE(std::any_of(remembered.begin() + 1, remembered.end(), [](const JSONValue& t) { return t["claude"].has_value(); }))
        << defaults->pretty();
    app.reset();
    // The kept choice, narrowed to one tool while the app is closed: what Choose Tools ticks
    // comes from it, not from what is found on this computer.
    writeFile(peer.home() + "/.tarvish/config.json",
              config->with("tools", JSONValue::array({JSONValue("stripe")})).json());

    // Started again: straight into the main window, the add-on found up to date, nothing run.
    const size_t traced = appTrace(peer).size();
    app.emplace(peer);
    ASSERT_TRUE(app->started()) << app->why();
    ASSERT_TRUE(visible(mainWindow, 30));
    ASSERT_TRUE(app->waitForSocket());
    EXPECT_FALSE(visible(welcome, 1));
    EXPECT_TRUE(runUntil([&] { return appTrace(peer).find("editor add-on for VS Code: up to date (", traced) != std::string::npos; }, 30))
        << appTrace(peer).substr(traced);
    EXPECT_EQ(readFile(argvLog), oneInstall) << "the editor was not run again";

    // Choose Tools, from outside over D-Bus, reopens the window with the kept tool ticked.
    ASSERT_TRUE(app->activate("choose-tools"));
    ASSERT_TRUE(visible(welcome, 15));
    settle(0.8);
    app->picture("Welcome to Tarvish", "choose-tools");
    EXPECT_TRUE(app->stop());
}

TEST_F(SetupJourneys, ABriefLinkReachesTheRunningAppMakesItsFolderAndStartsClaude) {
    fs::create_directories(peer.home() + "/.tarvish");
    writeFile(peer.home() + "/.tarvish/config.json", R"({"tools":["git"],"firstRunDone":true})");
    const std::string folder = peer.home() + "/Documents/cafe-sole";
    peer.trust(folder);

    RunningApp app(peer);
    ASSERT_TRUE(app.started()) << app.why();
    ASSERT_TRUE(visible(mainWindow, 30));
    ASSERT_TRUE(app.waitForSocket());

    // A second start hands what it was given to the running application and ends cleanly,
    // every time (a link of no use to it included); the one with the brief comes last.
    auto secondStart = [&](const std::string& item) {
        std::vector<std::string> argv{"env", "-i"};
        for (const auto& kv : app.environment()) argv.push_back(kv);
        argv.push_back("DBUS_SESSION_BUS_ADDRESS=" + app.bus());
        argv.insert(argv.end(), {std::string(TARVISH_BUILD_DIR) + "/tarvish-app", item});
        return Shell::runArgv(argv, peer.home(), std::nullopt, {}, 30);
    };
    for (int i = 0; i < 5; ++i) {
        auto handed = secondStart("tarvishmac://no-such-thing");
        EXPECT_EQ(handed.status, 0) << i << ": " << handed.err;
    }
    const std::string claudeMD = "# Café Sole\n\nA one-page site for a café by the harbour.\n";
    const std::string url = "tarvishmac://open-brief?name=Caf%C3%A9%20Sole&folder=cafe-sole&claude=" + base64url(claudeMD) +
                            "&prompt=" + base64url("Build it.");
    auto handed = secondStart(url);
    EXPECT_EQ(handed.status, 0) << handed.err;
    ASSERT_TRUE(runUntil([&] { return appTrace(peer).find("brief: asking to make " + folder) != std::string::npos; }, 15))
        << appTrace(peer);
    EXPECT_FALSE(fs::exists(folder)) << "nothing is made before the answer";

    // Return takes the alert's default, Start building.
    ASSERT_TRUE(runUntil([&] {
        xdotool({"key", "Return"});
        return runUntil([&] { return fs::exists(folder + "/.tarvish/prompt.md"); }, 1);
    }, 20));
    EXPECT_EQ(readFile(folder + "/CLAUDE.md"), claudeMD);
    EXPECT_EQ(readFile(folder + "/.gitignore"), ".env\n.env.local\n.env*.local\nnode_modules/\n.vercel\n.DS_Store\n");
    EXPECT_EQ(readFile(folder + "/.tarvish/prompt.md"), "Build it.");

    // The new tab's Claude Code sends the prompt to the model and shows its answer.
    EXPECT_TRUE(runUntil([&] {
        for (const auto& r : peer.requests())
            if (r.json().find("Build it.") != std::string::npos) return true;
        return false;
    }, 60)) << app.screen();
    EXPECT_TRUE(runUntil([&] { return app.screen().find("Hello from the scripted server.") != std::string::npos; }, 30))
        << app.screen();
    settle(0.3);
    app.tabPicture("brief-tab");
    EXPECT_TRUE(app.stop());
}

}  // namespace
