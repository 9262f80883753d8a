// The window services end to end: the application binary on a display of its own, 1920 × 1200,
// with its own session bus on which a desktop notification service (tests/peers) records what
// is posted; the real Claude Code runs in its first tab against the scripted Messages server.
// The journeys drive it through the debug socket as a user would: the "Claude is done" notice of
// an armed tab and its click back to that tab; Speak, with a spoken WAV standing in for the
// microphone, then Send into Claude Code's prompt; and "Show all" over three tabs in a window
// 1600 wide. One application serves every journey, in order.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "../TestSupport.hpp"
#include "../support/ClaudeCodePeer.hpp"
#include "AppLaunch.hpp"
#include "DebugSocket.hpp"
#include "GuiSupport.hpp"
#include "JourneyPeer.hpp"
#include "Png.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;
using namespace tarvish::test;
namespace fs = std::filesystem;

namespace {

std::string sourceDir() { return TARVISH_SOURCE_DIR; }
constexpr const char* ok = R"({"ok":true})";

// Starts argv with its standard output on a pipe and reads the first line it prints (Xvfb's
// display number, the bus's address); 0 when it did not start or print within 20 s.
GPid startReadingLine(std::vector<std::string> argv, const std::vector<std::string>& env, std::string& line) {
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    for (auto& e : envCopy) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    GPid pid = 0;
    int out = -1;
    if (!g_spawn_async_with_pipes(nullptr, cargv.data(), cenv.data(),
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                           G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &pid, nullptr, &out, nullptr, nullptr))
        return 0;
    line.clear();
    for (char c = 0;;) {
        pollfd p{out, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0 || ::read(out, &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    ::close(out);
    return pid;
}

// Ends a process this suite started, and reaps it.
void end(GPid& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    reapApp(pid);
    pid = 0;
}

class WindowJourneys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (ClaudeCodePeer::unavailable()) return;
        ensureGtk();
        if (!startJourneyPeer(peer)) return;
        const std::string home = peer->home();
        fs::create_directories(home + "/.tarvish");
        writeFile(home + "/.tarvish/config.json", R"({"tools":["git"],"firstRunDone":true})");
        writeFile(home + "/.tarvish/buttons.json",
                  R"([{"id":"tell-me","label":"Tell me when done","scope":"user","pinned":true,)"
                  R"("action":{"type":"notifyWhenDone"}}])");
        // The main window opens 1600 wide: its remembered size.
        fs::create_directories(home + "/.config/tarvish");
        writeFile(home + "/.config/tarvish/defaults.json", R"({"window.TarvishMain":{"width":1600,"height":900}})");
        for (const char* other : {"/second", "/third"}) fs::create_directories(peer->root() + other);

        // The microphone: espeak-ng says the words into a file; a ten-word model hears them.
        const std::string wav = peer->root() + "/said.wav";
        if (Shell::runArgv({"espeak-ng", "--stdin", "-v", "en-us", "-s", "160", "-w", wav}, std::nullopt, "hello world")
                .status != 0)
            return;

        std::string display;
        xvfb = startReadingLine({"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"},
                                environmentWithout({}), display);
        if (xvfb == 0 || display.empty()) return;
        bus = startReadingLine({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, environmentWithout({}), busAddress);
        if (bus == 0 || busAddress.empty()) return;
        notices = peer->root() + "/notices.jsonl";
        std::vector<std::string> busEnv = environmentWithout({"DBUS_SESSION_BUS_ADDRESS="});
        busEnv.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
        notificationServer = spawnApp({"/usr/bin/python3", sourceDir() + "/tests/peers/notification-server.py", notices},
                                      busEnv, peer->root());
        if (!runUntil([] { return onBus({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                         "org.freedesktop.Notifications"})
                                      .find("true") != std::string::npos; }, 20))
            return;

        std::vector<std::string> env = peer->claudeEnvironment();
        env.push_back("DISPLAY=:" + display);
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
        env.push_back("GNOTIFICATION_BACKEND=freedesktop");
        env.push_back("GTK_A11Y=none");
        env.push_back("TARVISH_DEBUG=1");
        env.push_back("TARVISH_DICTATION_SOURCE=" + wav);
        env.push_back("TARVISH_DICTATION_LM=" + sourceDir() + "/tests/fixtures/dictation/ten-words.lm");
        env.push_back("TARVISH_DICTATION_DICT=" + sourceDir() + "/tests/fixtures/dictation/ten-words.dict");
        if (const char* v = std::getenv("XDG_RUNTIME_DIR")) env.push_back(std::string("XDG_RUNTIME_DIR=") + v);
        const std::string project = peer->project();
        // What the application writes to its standard error is kept, as a terminal would show it.
        errors = peer->root() + "/stderr.txt";
        pid = spawnApp({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$TARVISH_TEST_STDERR\"",
                        std::string(TARVISH_BUILD_DIR) + "/tarvish-app", "--project", project},
                       [&] {
                           auto withErrors = env;
                           withErrors.push_back("TARVISH_TEST_STDERR=" + errors);
                           return withErrors;
                       }(),
                       project);
        if (pid == 0) return;
        socket = DebugSocket::waitFor(home + "/.tarvish/run", 30).path;
        if (socket.empty()) return;
        firstTab = bar().stringOr("session");
        send(JSONValue::object({{"kind", "debug-type"}, {"text", "claude\r"}}));
        ready = runUntil([] { return app().promptBoxShown(); }, 60) &&
                runUntil([] { return bar()["bar"] && (*bar()["bar"]).boolAt("claudeActive") == std::optional<bool>(true); }, 30);
    }

    static void TearDownTestSuite() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            reapApp(pid);
            pid = 0;
        }
        end(notificationServer);
        end(bus);
        end(xvfb);
        delete peer;
        peer = nullptr;
    }

    void SetUp() override {
        if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
        ASSERT_TRUE(xvfb && bus && notificationServer) << "the display, the bus or the notification service did not start";
        ASSERT_TRUE(peer && !socket.empty()) << "the application did not start";
        ASSERT_TRUE(ready) << "Claude Code did not start in the tab:\n" << screen();
    }

    // A method call on the application's bus; what gdbus printed.
    static std::string onBus(const std::vector<std::string>& call) {
        std::vector<std::string> argv{"gdbus", "call", "--address", busAddress, "--dest", call[0], "--object-path", call[1],
                                      "--method", call[2]};
        argv.insert(argv.end(), call.begin() + 3, call.end());
        return Shell::runArgv(argv, std::nullopt, std::nullopt, {}, 10).out;
    }
    static std::vector<JSONValue> posted() { return ClaudeCodePeer::readJsonLines(notices); }

    static DebugSocket app() { return DebugSocket{socket}; }
    static std::string send(const JSONValue& request) { return app().send(request); }
    static std::string click(const std::string& label) { return app().click(label); }
    static JSONValue bar() { return app().bar(); }
    static std::string screen() { return app().screen(); }
    static JSONValue window() {
        return JSONValue::parse(send(JSONValue::object({{"kind", "debug-window"}}))).value_or(JSONValue());
    }
    // A prompt typed into the active tab; waits until Claude Code finished the turn.
    static bool prompt(const std::string& text) {
        const int before = peer->finishedTurns();
        app().typeLine(text);
        return runUntil([&] { return peer->finishedTurns() > before; }, 60);
    }
    // The window showing the active tab, kept among the pictures.
    static void picture(const std::string& name) {
        const std::string path = picturesFolder() + "/window-" + name + ".png";
        EXPECT_EQ(send(JSONValue::object({{"kind", "debug-snapshot"}, {"path", path}})), ok) << name;
        EXPECT_TRUE(Png(path).ok()) << name;
    }
    static std::vector<double> rows() {
        std::vector<double> out;
        if (auto list = window()["rows"]; list && list->arrayItems())
            for (const auto& r : *list->arrayItems()) out.push_back(r.number().value_or(0));
        return out;
    }

    static inline ClaudeCodePeer* peer = nullptr;
    static inline GPid pid = 0, xvfb = 0, bus = 0, notificationServer = 0;
    static inline std::string socket, busAddress, notices, firstTab, errors;
    static inline bool ready = false;
};

}  // namespace

TEST_F(WindowJourneys, AnArmedTabSaysClaudeIsDoneOnceAndItsNoticeLeadsBack) {
    ASSERT_EQ(click("Tell me when done"), ok) << bar().json();
    ASSERT_TRUE(prompt("Count to three [[say One, two, three.]]")) << screen();
    ASSERT_TRUE(runUntil([] { return posted().size() == 1; }, 20)) << "no notice";
    const JSONValue notice = posted()[0];
    EXPECT_EQ(notice.stringOr("summary"), "Claude is done");
    EXPECT_EQ(notice.stringOr("body"), "In " + fs::path(peer->project()).filename().string() + ". Click to go back.");
    EXPECT_EQ(notice.stringOr("desktop_entry"), "dev.tarvish.Tarvish");
    EXPECT_GE(notice.numberAt("urgency").value_or(0), 1) << "high priority";

    // The arming is used up: the next turn says nothing.
    ASSERT_TRUE(prompt("And again [[say Four.]]")) << screen();
    settle(1.0);
    EXPECT_EQ(posted().size(), 1u);

    // Another tab in front; a click on the notice brings the armed one back.
    EXPECT_EQ(send(JSONValue::object({{"kind", "debug-newtab"}, {"project", peer->root() + "/second"}})), ok);
    ASSERT_TRUE(runUntil([] { return window().stringOr("active") != firstTab && !window().stringOr("active").empty(); }, 20))
        << window().json();
    const std::string id = std::to_string(static_cast<long long>(notice.numberAt("id").value_or(0)));
    onBus({"org.freedesktop.Notifications", "/dev/tarvish/TestNotifications", "dev.tarvish.TestNotifications.Invoke", id,
           "default"});
    EXPECT_TRUE(runUntil([] { return window().stringOr("active") == firstTab; }, 20)) << window().json();
}

TEST_F(WindowJourneys, SpokenWordsBecomeTheNextPrompt) {
    ASSERT_TRUE(runUntil([] { return window().stringOr("active") == firstTab; }, 10)) << window().json();
    ASSERT_EQ(click("Speak"), ok) << bar().json();
    ASSERT_TRUE(runUntil([] { return bar().stringOr("transcript") == "hello world"; }, 30)) << bar().json();
    EXPECT_EQ(bar().boolAt("listening"), std::optional<bool>(true));
    settle(0.3);
    picture("speak-listening");

    const int before = peer->finishedTurns();
    EXPECT_EQ(click("Send (Enter)"), ok) << "the listening row's send button";
    EXPECT_TRUE(runUntil([] { return bar().boolAt("listening") == std::optional<bool>(false); }, 30));
    EXPECT_TRUE(runUntil([&] { return peer->finishedTurns() > before; }, 60)) << screen();
    bool asked = false;
    for (const auto& line : peer->history()) asked = asked || line.stringOr("display") == "hello world";
    EXPECT_TRUE(asked) << "Claude Code took the words as the prompt";
    EXPECT_NE(screen().find("hello world"), std::string::npos) << screen();
    // The recogniser kept its configuration table and its progress to itself.
    const std::string written = readFile(errors);
    EXPECT_EQ(written.find("Current configuration"), std::string::npos) << written.substr(0, 2000);
    EXPECT_EQ(written.find("pocketsphinx.c("), std::string::npos) << written.substr(0, 2000);
}

TEST_F(WindowJourneys, ShowAllLaysThreeTabsOutInTwoRows) {
    EXPECT_EQ(send(JSONValue::object({{"kind", "debug-newtab"}, {"project", peer->root() + "/third"}})), ok);
    ASSERT_TRUE(runUntil([] { return window().stringOr("content") == "session"; }, 10)) << window().json();
    EXPECT_EQ(window().numberAt("frameWidth"), std::optional<double>(1600)) << window().json();

    ASSERT_EQ(click("Show all"), ok) << "the strip's switch";
    ASSERT_TRUE(runUntil([] { return window().stringOr("content") == "grid" && rows() == std::vector<double>{2, 1}; }, 20))
        << window().json();
    EXPECT_TRUE(runUntil([] {
        auto panes = window()["panes"];
        return panes && panes->arrayItems() && panes->arrayItems()->size() == 3;
    }, 10)) << window().json();
    settle(0.5);
    picture("show-all");

    ASSERT_EQ(click("Tabs"), ok);
    EXPECT_TRUE(runUntil([] { return window().stringOr("content") == "session"; }, 10)) << window().json();
}

// Closing the tab where Claude Code runs asks first: Cancel keeps the tab and Claude Code in it,
// Close Tab closes it.
TEST_F(WindowJourneys, ClosingATabWhereClaudeRunsAsksFirst) {
    const std::string close = "Close " + fs::path(peer->project()).filename().string();
    auto tabs = [] { return bar().numberAt("sessions").value_or(0); };
    auto question = [] {
        auto list = JSONValue::parse(send(JSONValue::object({{"kind", "debug-windows"}})));
        for (const auto& w : list && list->arrayItems() ? *list->arrayItems() : JSONValue::Array())
            for (const auto& t : w["texts"] && w["texts"]->arrayItems() ? *w["texts"]->arrayItems() : JSONValue::Array())
                if (t.string() == std::optional<std::string>("Close this tab?")) return w;
        return JSONValue();
    };
    auto answer = [](const std::string& label) {
        return send(JSONValue::object({{"kind", "debug-windows"}, {"press", label}})).find("no such button") == std::string::npos;
    };
    const double before = tabs();
    ASSERT_EQ(click(close), ok) << "the tab's close button";
    ASSERT_TRUE(runUntil([&] { return !question().isNull(); }, 10)) << "no question";
    EXPECT_NE(question().json().find("Claude Code is running in it. Closing the tab ends Claude Code."), std::string::npos)
        << question().json();
    ASSERT_TRUE(answer("Cancel"));
    EXPECT_TRUE(runUntil([&] { return question().isNull(); }, 10));
    settle(0.5);
    EXPECT_EQ(tabs(), before) << "Cancel keeps the tab";

    ASSERT_EQ(click(close), ok);
    ASSERT_TRUE(runUntil([&] { return !question().isNull(); }, 10)) << "no question";
    ASSERT_TRUE(answer("Close Tab"));
    EXPECT_TRUE(runUntil([&] { return tabs() == before - 1; }, 10)) << bar().json();
}
