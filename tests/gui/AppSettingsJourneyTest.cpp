// The application binary in a throw-away home on the virtual display, with a shell tab and no
// Claude Code, driven through its debug socket: the settings in config.json are read before
// anything at start-up asks for them (the update service asks the configured site, a loopback
// stand-in, as soon as the application starts; the menu's "Share Anonymous Usage" shows the
// stored choice after a restart), and a copy button of the user's on the bar puts its text on
// the X clipboard, where another program (xclip) reads it; a copy that cannot be made says why.
#include <gtest/gtest.h>

#include <filesystem>

#include "../TestSupport.hpp"
#include "../support/TestServer.hpp"
#include "AppLaunch.hpp"
#include "DebugSocket.hpp"
#include "GuiSupport.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class AppSettingsJourney : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureGtk();
        home = new TempDir();
        site = new TestServer();
        site->route("/min-versions.json", {200, R"({"mac":"1"})"});
        std::filesystem::create_directories(home->path() + "/.tarvish");
        std::filesystem::create_directories(home->path() + "/project");
        writeFile(home->path() + "/.tarvish/config.json",
                  R"({"firstRunDone":true,"tools":[],"siteURL":")" + site->base() + R"("})");
        // Files whose text is never copied: an environment file, one holding a key (and one that
        // is not there).
        writeFile(home->path() + "/project/.env", "DEBUG=1\n");
        writeFile(home->path() + "/project/deploy.txt", "Deploy with sk-proj-" + std::string(40, 'k') + "\n");
        writeFile(home->path() + "/.tarvish/buttons.json",
                  R"([{"id":"u-copy","label":"Copy greeting","scope":"user","pinned":true,)"
                  R"("action":{"type":"copy","text":"hello"}},)"
                  R"({"id":"u-copy-env","label":"Copy env","scope":"user","pinned":true,)"
                  R"("action":{"type":"copy","file":".env"}},)"
                  R"({"id":"u-copy-key","label":"Copy deploy","scope":"user","pinned":true,)"
                  R"("action":{"type":"copy","file":"deploy.txt"}},)"
                  R"({"id":"u-copy-gone","label":"Copy notes","scope":"user","pinned":true,)"
                  R"("action":{"type":"copy","file":"notes.txt"}}])");
        start();
    }
    static void TearDownTestSuite() {
        stop();
        delete site;
        delete home;
    }

    static void start() {
        std::vector<std::string> env = environmentWithout(
            {"HOME=", "TARVISH_DIR=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "DBUS_SESSION_BUS_ADDRESS=", "TARVISH_DEBUG="});
        env.push_back("HOME=" + home->path());
        env.push_back("TARVISH_DEBUG=1");
        const std::string project = home->path() + "/project";
        pid = spawnApp({"dbus-run-session", "--", std::string(TARVISH_BUILD_DIR) + "/tarvish-app", "--project", project},
                       env, project);
        if (pid) app = DebugSocket::waitFor(home->path() + "/.tarvish/run", 30);
    }
    static void stop() {
        if (pid) stopApp(pid);
        pid = 0;
        app = {};
    }

    void SetUp() override { ASSERT_TRUE(pid && !app.path.empty()) << "the application did not start"; }

    // The menu action's check mark ("true", "false"; else the whole answer), after choosing the
    // item when `activate` is set.
    static std::string checkMark(const std::string& name, bool activate = false) {
        JSONValue::Object request{{"kind", "debug-action"}, {"name", name}};
        if (activate) request["activate"] = JSONValue(true);
        const std::string answer = app.send(JSONValue(request));
        auto parsed = JSONValue::parse(answer);
        auto state = parsed ? (*parsed)["state"] : std::nullopt;
        return state && state->boolean() ? state->json() : answer;
    }

    static inline TempDir* home = nullptr;
    static inline TestServer* site = nullptr;
    static inline GPid pid = 0;
    static inline DebugSocket app;
};

}  // namespace

TEST_F(AppSettingsJourney, TheConfiguredSiteIsAskedForTheMinimumVersionAtStart) {
    ASSERT_TRUE(runUntil([] { return site->count("/min-versions.json") > 0; }, 30))
        << "the start-up check asked another site";
    for (const auto& seen : site->seen()) {
        if (seen.path == "/min-versions.json") EXPECT_EQ(seen.headers.at("User-Agent"), "Tarvish");
    }
}

TEST_F(AppSettingsJourney, ABarCopyButtonPutsItsTextOnTheXClipboard) {
    std::string answer;
    ASSERT_TRUE(runUntil([&] { return (answer = app.click("Copy gr")) == R"({"ok":true})"; }, 20)) << answer << app.bar().json();
    // The bar says so for a moment.
    EXPECT_TRUE(runUntil([] { return app.bar().stringOr("toast") == "Copied"; }, 10)) << app.bar().json();
    EXPECT_TRUE(runUntil([] { return xClipboard() == std::optional<std::string>("hello"); }, 10))
        << xClipboard().value_or("(nothing on the clipboard)");
}

// A copy that cannot be made says why on the bar, and the clipboard keeps what it held.
TEST_F(AppSettingsJourney, ABarCopyThatFailsSaysSoAndLeavesTheClipboardAlone) {
    struct Case {
        const char* button;
        const char* says;
    };
    const Case cases[] = {
        {"Copy env", "Environment files hold secrets, so they aren't shared."},
        {"Copy deploy", "deploy.txt holds an OpenAI key, so it isn't copied."},
        {"Copy notes", "No file notes.txt in the project."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Something else on the clipboard first (xclip stays behind to serve it; its output goes
        // nowhere, or the run would wait for it).
        ASSERT_EQ(Shell::runArgv({"sh", "-c", "printf before | xclip -selection clipboard >/dev/null 2>&1"}).status, 0);
        ASSERT_TRUE(runUntil([] { return xClipboard() == std::optional<std::string>("before"); }, 10));
        std::string answer;
        ASSERT_TRUE(runUntil([&] { return (answer = app.click(c.button)) == R"({"ok":true})"; }, 20))
            << answer << app.bar().json();
        EXPECT_TRUE(runUntil([&] { return app.bar().stringOr("toast") == c.says; }, 10)) << app.bar().json();
        EXPECT_EQ(xClipboard(), std::optional<std::string>("before"));
    }
}

TEST_F(AppSettingsJourney, TheUsageSharingCheckMarkShowsTheStoredChoiceAfterARestart) {
    EXPECT_EQ(checkMark("share-usage"), "false") << "off until the user turns it on";
    EXPECT_EQ(checkMark("share-usage", true), "true");
    auto stored = JSONValue::parse(readFile(home->path() + "/.tarvish/config.json"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->boolAt("shareUsage"), std::optional<bool>(true));

    stop();
    start();
    ASSERT_FALSE(app.path.empty()) << "the application did not start again";
    EXPECT_EQ(checkMark("share-usage"), "true") << "the stored choice, not the default";
    // Turned off again, it stays off across a restart too.
    EXPECT_EQ(checkMark("share-usage", true), "false");
    stop();
    start();
    ASSERT_FALSE(app.path.empty());
    EXPECT_EQ(checkMark("share-usage"), "false");
}
