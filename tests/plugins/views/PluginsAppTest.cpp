// The application binary on the virtual display, sharing the test's session bus: activating its
// "plugins" action over D-Bus (what the menu's "Claude Code Plugins" does) opens the plugins
// window on the home's real Claude Code files, and a second activation after another plugin was
// installed brings the same one window back, reloaded.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "../../gui/AppLaunch.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../gui/Png.hpp"
#include "../PluginsHome.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

constexpr const char* appId = "dev.tarvish.Tarvish";
constexpr const char* appPath = "/dev/tarvish/Tarvish";

bool activate(const std::string& action) {
    auto r = Shell::runArgv({"gdbus", "call", "--session", "--dest", appId, "--object-path", appPath, "--method",
                             "org.gtk.Actions.Activate", action, "[]", "{}"},
                            std::nullopt, std::nullopt, {}, 10);
    return r.status == 0;
}

int windowsTitled(const std::string& title) {
    auto r = Shell::runArgv({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, std::nullopt,
                            std::nullopt, {}, 10);
    int n = 0;
    for (char c : r.out) n += c == '\n';
    return n;
}

TEST(PluginsApp, TheMenuActionOpensOneWindowAndReloadsIt) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ensureGtk();
    PluginsHome h;
    ASSERT_EQ(h.claude({"plugin", "marketplace", "add", "--", h.market()}).status, 0);
    const std::string market = PluginsHome::marketName;
    ASSERT_EQ(h.claude({"plugin", "install", "--", "lint-kit@" + market}).status, 0);

    std::vector<std::string> env =
        environmentWithout({"HOME=", "TARVISH_DIR=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME="});
    env.push_back("HOME=" + h.home());
    env.push_back("TARVISH_DEBUG=1");
    GPid pid = spawnApp({std::string(TARVISH_BUILD_DIR) + "/tarvish-app", "--attach-only"}, env, h.home());
    ASSERT_NE(pid, 0);
    struct Ender {
        GPid pid;
        ~Ender() {
            if (!activate("quit")) ::kill(pid, SIGTERM);
            reapApp(pid);
        }
    } ender{pid};

    const std::string socket = h.home() + "/.tarvish/run/mac-" + std::to_string(pid) + ".sock";
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(socket); }, 20));
    ASSERT_TRUE(runUntil([&] { return activate("plugins"); }, 20));
    ASSERT_TRUE(runUntil([&] { return windowsTitled("Claude Code Plugins") == 1; }, 20));

    const std::string first = h.home() + "/first.png";
    auto request = [&](const std::string& path) {
        return JSONValue::object({{"kind", "debug-window-snapshot"}, {"title", "Claude Code Plugins"}, {"path", path}})
            .json();
    };
    EXPECT_EQ(askSocket(socket, request(first)), R"({"ok":true})");
    Png one(first);
    ASSERT_TRUE(one.ok());

    ASSERT_EQ(h.claude({"plugin", "install", "--", "notes@" + market}).status, 0);
    ASSERT_TRUE(activate("plugins"));
    const std::string second = h.home() + "/second.png";
    // The reload lands a moment after the window comes forward.
    bool both = runUntil(
        [&] {
            if (askSocket(socket, request(second)) != R"({"ok":true})") return false;
            Png two(second);
            return two.ok() && two.count(Rgb::hex(0x2A2A2A)) > one.count(Rgb::hex(0x2A2A2A)) * 16 / 10;
        },
        20);
    EXPECT_TRUE(both) << "the second card is drawn";
    EXPECT_EQ(windowsTitled("Claude Code Plugins"), 1);
    // Kept for review; the folder may not exist yet when this is the first test to draw.
    const std::string pictures = std::string(TARVISH_BUILD_DIR) + "/pictures";
    std::filesystem::create_directories(pictures);
    std::filesystem::copy_file(second, pictures + "/plugins-app-two.png",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
