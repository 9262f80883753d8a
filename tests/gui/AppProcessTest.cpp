// The application binary itself, started the way a desktop starts it, in a throw-away home on
// the virtual display with its own session bus: the fresh home opens on the first-run window,
// whose second step gives it Claude Code's hooks, then --project opens that folder, a tarvishmac
// brief handed over on the command line waits and reaches the brief path, typing reaches the
// tab's shell with the session's environment, and Ctrl+Shift+Q quits cleanly and remembers the
// tab.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "../TestSupport.hpp"
#include "../support/StateSupport.hpp"
#include "AppLaunch.hpp"
#include "platform/JSONValue.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;
using test::base64url;
using test::clickBottomRight;
using test::xdotool;

namespace {

bool waitFor(const std::function<bool()>& pred, double seconds = 15) {
    return MainQueue::runUntil(pred, seconds);
}

}  // namespace

TEST(AppProcess, StartsTypesQuitsAndRemembers) {
    test::TempDir home;
    std::string project = home.path() + "/my project";
    std::filesystem::create_directories(project);
    std::string brief = "tarvishmac://open-brief?name=shop&claude=" + base64url("# Shop") + "&prompt=" + base64url("Go");

    std::vector<std::string> env =
        test::environmentWithout({"HOME=", "TARVISH_DIR=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "DBUS_SESSION_BUS_ADDRESS="});
    env.push_back("HOME=" + home.path());
    std::string app = std::string(TARVISH_BUILD_DIR) + "/tarvish-app";
    std::string why;
    GPid pid = test::spawnApp({"dbus-run-session", "--", app, "--project", project, brief}, env, home.path(), &why);
    ASSERT_NE(pid, 0) << why;
    std::optional<int> exitStatus;
    g_child_watch_add(pid, [](GPid, gint status, gpointer out) { *static_cast<std::optional<int>*>(out) = status; }, &exitStatus);

    // A fresh home opens on the first-run window, with no tab yet; Next puts the terminal setup
    // in, Open Tarvish opens the project.
    ASSERT_TRUE(xdotool({"search", "--sync", "--onlyvisible", "--name", "^Welcome to Tarvish$"}, 20));
    ASSERT_FALSE(std::filesystem::exists(home.path() + "/.claude/commands/tarvish.md"));
    // A click that comes while the window is busy drawing is tried again.
    ASSERT_TRUE(waitFor([&] {
        clickBottomRight("^Welcome to Tarvish$");
        return waitFor([&] { return std::filesystem::exists(home.path() + "/.claude/commands/tarvish.md"); }, 2);
    }, 30));
    // The main window comes up with the brief's question over it: Escape cancels the brief.
    ASSERT_TRUE(waitFor([&] {
        clickBottomRight("^Welcome to Tarvish$");
        return xdotool({"search", "--sync", "--onlyvisible", "--name", "^Tarvish$"}, 3);
    }, 40));
    const std::string logFile = home.path() + "/.tarvish/tarvish.log";
    ASSERT_TRUE(waitFor([&] { return test::readFile(logFile).find("brief: asking") != std::string::npos; }, 10));
    ASSERT_TRUE(waitFor([&] {
        xdotool({"key", "Escape"});
        return waitFor([&] { return test::readFile(logFile).find("brief: cancelled") != std::string::npos; }, 0.5);
    }, 15));
    // Its tab's shell answers (focus is tried again while the closed question's window goes).
    ASSERT_TRUE(waitFor([&] { return xdotool({"search", "--sync", "--onlyvisible", "--name", "^Tarvish$", "windowfocus"}, 5); }, 20));
    std::string sid = home.path() + "/sid";
    // Each try gives the main window the focus again, clears what an earlier try left on the
    // line and waits for the shell to have run the line before typing it once more.
    auto wrote = [&] { return std::filesystem::exists(sid) && !test::readFile(sid).empty(); };
    bool typed = waitFor([&] {
        if (wrote()) return true;
        xdotool({"search", "--onlyvisible", "--name", "^Tarvish$", "windowfocus", "--sync"}, 5);
        xdotool({"key", "ctrl+u"});
        xdotool({"type", "--delay", "20", "echo \"$TARVISH_SESSION $PWD\" > ~/sid"});
        xdotool({"key", "Return"});
        return waitFor(wrote, 5);
    }, 60);
    ASSERT_TRUE(typed);
    std::string said = test::readFile(sid);
    EXPECT_EQ(said.size(), 36 + 1 + project.size() + 1) << said;  // a session id and the project folder
    EXPECT_NE(said.find(" " + project), std::string::npos) << said;

    // The shortcut goes to the focused main window; a press that came while focus was elsewhere
    // is given again.
    ASSERT_TRUE(waitFor([&] {
        if (exitStatus) return true;
        xdotool({"search", "--onlyvisible", "--name", "^Tarvish$", "windowfocus"});
        xdotool({"key", "ctrl+shift+q"});
        return waitFor([&] { return exitStatus.has_value(); }, 3);
    }, 40));
    EXPECT_TRUE(WIFEXITED(*exitStatus) && WEXITSTATUS(*exitStatus) == 0);

    auto defaults = JSONValue::parse(test::readFile(home.path() + "/.config/tarvish/defaults.json"));
    ASSERT_TRUE(defaults);
    auto tabs = (*defaults)["restoreTabs"];
    ASSERT_TRUE(tabs && tabs->arrayItems() && tabs->arrayItems()->size() == 1u) << defaults->pretty();
    EXPECT_EQ((*tabs->arrayItems())[0].stringAt("project"), project);
    // A fresh home got the terminal setup: the tool link, the slash command and our hooks.
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_symlink(home.path() + "/.local/bin/tarvish", ec));
    EXPECT_TRUE(std::filesystem::exists(home.path() + "/.claude/commands/tarvish.md", ec));
    std::string settings = test::readFile(home.path() + "/.claude/settings.json");
    EXPECT_NE(settings.find("/.local/bin/tarvish' hook-context"), std::string::npos) << settings;

    std::string log = test::readFile(home.path() + "/.tarvish/tarvish.log");
    // The brief waited for the first run, then asked about its folder among the new projects.
    EXPECT_NE(log.find("brief: asking to make " + home.path() + "/Documents/shop"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/Documents/shop")) << "Cancel makes nothing";
    auto config = JSONValue::parse(test::readFile(home.path() + "/.tarvish/config.json"));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->boolAt("firstRunDone"), std::optional<bool>(true));
    EXPECT_NE(log.find("app quitting"), std::string::npos) << log;
}

// --help prints the usage and exits 0 on a machine without any display.
TEST(AppProcess, HelpNeedsNoDisplay) {
    const std::string app = std::string(TARVISH_BUILD_DIR) + "/tarvish-app";
    auto help = Shell::runArgv({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", app, "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("usage: tarvish-app", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--check-log-follow [transcript]"), std::string::npos);
}
