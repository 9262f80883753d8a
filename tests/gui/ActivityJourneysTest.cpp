// The activity monitor end to end: the application binary on the virtual display with its own
// session bus and a throw-away home, the real Claude Code in its one tab against the scripted
// Messages server, driven as a person would: the bar's activity pill is read and clicked
// (debug-bar, debug-click), which opens the side panel, whose rows are read and whose buttons are
// clicked (debug-activity's "panel"). Stop: a command Claude left in the background is listed,
// ends when stopped, and Claude's next request carries the note. Block: Claude Code then refuses
// the command in that project, until it is allowed again. Helper: a helper agent is listed under
// its Claude; stopped, its next tool call is refused and the gate's flag lives exactly as long
// as the mark.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "../TestSupport.hpp"
#include "../support/ClaudeCodePeer.hpp"
#include "AppLaunch.hpp"
#include "DebugSocket.hpp"
#include "GuiSupport.hpp"
#include "JourneyPeer.hpp"
#include "platform/JSONValue.hpp"
#include "platform/ProcessTable.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// A sleep no other test runs, so the process table names ours alone.
constexpr const char* backgroundCommand = "sleep 617";

class ActivityJourneys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (ClaudeCodePeer::unavailable()) return;
        ensureGtk();
        ClaudeCodePeer::Options options;
        // Not Claude Code's default (auto) mode, which stops a helper's start behind a question
        // about its classifier.
        options.args = {"--permission-mode", "acceptEdits", "--allowedTools", "Bash"};
        if (!startJourneyPeer(peer, options)) return;
        std::filesystem::create_directories(peer->home() + "/.tarvish");
        writeFile(peer->home() + "/.tarvish/config.json", R"({"tools":[],"firstRunDone":true})");

        pid = startJourneyApp(*peer, options.args, socket);
        if (socket.empty()) return;
        ready = runUntil([] { return DebugSocket{socket}.promptBoxShown(); }, 60);
    }

    static void TearDownTestSuite() { endJourney(pid, peer); }

    void SetUp() override {
        if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
        ASSERT_TRUE(peer && !socket.empty() && ready)
            << "the application or Claude Code in its tab did not start:\n" << (socket.empty() ? "" : DebugSocket{socket}.screen());
    }

    static std::string send(const JSONValue& request) { return askSocket(socket, request.json()); }
    static JSONValue activity(const std::string& action, JSONValue extra = JSONValue::object()) {
        JSONValue request = JSONValue::object({{"kind", "debug-activity"}, {"action", action}});
        for (const auto& [k, v] : *extra.objectItems()) request = request.with(k, v);
        return JSONValue::parse(send(request)).value_or(JSONValue());
    }
    // The entry of the background command, after a refresh; the null value when none.
    static JSONValue entry() {
        const JSONValue snap = activity("refresh");
        if (!snap.isObject()) return JSONValue();
        for (const auto& claude : *snap["claudes"]->arrayItems())
            for (const auto& proc : *claude["procs"]->arrayItems())
                if (proc.stringOr("command").find(backgroundCommand) != std::string::npos) return proc;
        return JSONValue();
    }
    // The processes running the command (a sleep no other test runs), by pid, from /proc: only
    // those of this journey's home, so that another run of this test at the same time is not seen.
    static std::vector<pid_t> sleeping(const std::string& command = backgroundCommand) {
        const std::string home = "HOME=" + peer->home();
        std::vector<pid_t> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            // A process may end while it is read: plain reads, no stream that throws.
            std::string cmdline = ProcessTable::readProcFile(e.path().string() + "/cmdline");
            for (char& c : cmdline) c = c == '\0' ? ' ' : c;
            if (cmdline.rfind(command + " ", 0) != 0) continue;
            std::string environ = ProcessTable::readProcFile(e.path().string() + "/environ");
            for (char& c : environ) c = c == '\0' ? '\n' : c;
            if (("\n" + environ).find("\n" + home + "\n") != std::string::npos) out.push_back(std::stoi(name));
        }
        return out;
    }
    static bool requestHolds(const std::string& text) {
        for (const auto& r : peer->requests())
            if (r.json().find(text) != std::string::npos) return true;
        return false;
    }
    static void prompt(const std::string& text) { DebugSocket{socket}.typeLine(text); }
    static JSONValue helperEntry(const std::string& description) {
        const JSONValue snap = activity("refresh");
        if (!snap.isObject()) return JSONValue();
        for (const auto& claude : *snap["claudes"]->arrayItems())
            for (const auto& helper : *claude["helpers"]->arrayItems())
                if (helper.stringOr("description") == description) return helper;
        return JSONValue();
    }

    // The activity pill as the bar shows it ({"label", "open"}); the null value while it is hidden.
    static JSONValue pill() { return DebugSocket{socket}.bar()["activity"].value_or(JSONValue()); }
    // Clicks the pill until its panel shows; false when the pill or the panel never did.
    static bool openPanel() {
        if (!runUntil([] { return pill().isObject(); }, 30)) return false;
        if (pill().boolAt("open") != true) DebugSocket{socket}.click(pill().stringOr("label"));
        return runUntil([] { return activity("panel").boolAt("shown") == std::optional<bool>(true); }, 10);
    }
    // The panel's row of that kind whose text begins with `text`; the null value when none.
    static JSONValue row(const std::string& kind, const std::string& text) {
        const JSONValue panel = activity("panel");
        if (auto rows = panel["rows"]; rows && rows->arrayItems())
            for (const auto& r : *rows->arrayItems())
                if (r.stringOr("kind") == kind && r.stringOr("text").rfind(text, 0) == 0) return r;
        return JSONValue();
    }
    // The labels of a row's buttons on the screen.
    static std::vector<std::string> buttons(const JSONValue& r) {
        std::vector<std::string> out;
        if (auto list = r["buttons"]; list && list->arrayItems())
            for (const auto& b : *list->arrayItems()) out.push_back(b.string().value_or(""));
        return out;
    }
    // Clicks the row's button whose label begins with `button`.
    static std::string press(const std::string& text, const std::string& button) {
        return activity("panel", JSONValue::object({{"row", text}, {"press", button}})).json();
    }
    // The hook events the application heard (debug log), one short line each: what a failed
    // journey shows.
    static std::string hooksHeard() {
        std::string out;
        std::istringstream in(readFile(peer->home() + "/.tarvish/hooks.log"));
        for (std::string line; std::getline(in, line);) {
            auto event = JSONValue::parse(line);
            if (!event || !event->isObject()) continue;
            out += event->stringOr("hook_event_name") + " " + event->stringOr("agent_id") + " " +
                   event->stringOr("tool_name") + " " + (*event)["tool_input"].value_or(JSONValue()).stringOr("command") + "\n";
        }
        return out;
    }
    static std::vector<std::string> denied() {
        const auto settings = JSONValue::parse(readFile(peer->project() + "/.claude/settings.local.json"));
        std::vector<std::string> out;
        if (settings && (*settings)["permissions"])
            if (auto deny = (*(*settings)["permissions"])["deny"]; deny && deny->arrayItems())
                for (const auto& r : *deny->arrayItems()) out.push_back(r.string().value_or(""));
        return out;
    }

    static inline ClaudeCodePeer* peer = nullptr;
    static inline GPid pid = 0;
    static inline std::string socket;
    static inline bool ready = false;
};

// Claude Code waiting at its prompt in the tab: the pill is there within seconds of its start,
// and the panel says it waits for the user rather than that it thinks.
TEST_F(ActivityJourneys, AClaudeWaitingAtItsPromptShowsAtOnceAndWaitsForYou) {
    EXPECT_TRUE(runUntil([] { return pill().isObject(); }, 10)) << "no pill soon after Claude Code started";
    ASSERT_TRUE(openPanel()) << activity("panel").json();
    const std::string name = std::filesystem::path(peer->project()).filename().string();
    EXPECT_TRUE(runUntil([&] { return row("claude", name).stringOr("detail") == "Waiting for you"; }, 10))
        << activity("panel").json();
    DebugSocket{socket}.click(pill().stringOr("label"));
    EXPECT_TRUE(runUntil([] { return activity("panel").boolAt("shown") == std::optional<bool>(false); }, 10));
}

TEST_F(ActivityJourneys, StopABackgroundCommandAndThenBlockIt) {
    const std::string ok = R"({"ok":true})";
    const std::string blockLabel = "Don't run again: Claude Code won't run Bash(sleep:*) in this project";
    prompt(std::string(R"([[tool Bash {"command":")") + backgroundCommand + R"(","run_in_background":true,"description":"Wait"}]])");
    ASSERT_TRUE(runUntil([] { return !sleeping().empty(); }, 60)) << DebugSocket{socket}.screen();
    JSONValue proc;
    ASSERT_TRUE(runUntil([&] { return (proc = entry()).isObject(); }, 30)) << activity("snapshot").json();
    EXPECT_EQ(proc.stringOr("status"), "running");
    EXPECT_EQ(proc.stringOr("rule"), "Bash(sleep:*)");

    // The bar's pill counts the Claude at work; its click opens the side panel with the row.
    ASSERT_TRUE(runUntil([] { return pill().stringOr("label") == "1 Claude"; }, 10)) << DebugSocket{socket}.bar().json();
    EXPECT_EQ(pill().boolAt("open"), false);
    ASSERT_TRUE(openPanel()) << activity("panel").json();
    EXPECT_EQ(pill().boolAt("open"), true);
    JSONValue shown;
    ASSERT_TRUE(runUntil([&] { return (shown = row("process", backgroundCommand)).isObject(); }, 10))
        << activity("panel").json();
    EXPECT_EQ(buttons(shown), (std::vector<std::string>{blockLabel, "What's this?", "Stop"}));

    // Stop: the process ends, the row shows it stopped, and Claude hears of it with the next prompt.
    EXPECT_EQ(press(backgroundCommand, "Stop"), ok);
    EXPECT_TRUE(runUntil([] { return sleeping().empty(); }, 30)) << "the process ends after the stop";
    EXPECT_TRUE(runUntil([&] { return buttons(row("process", backgroundCommand)) ==
                                      std::vector<std::string>{blockLabel, "What's this?"}; }, 10))
        << "no Stop on a stopped row: " << activity("panel").json();
    prompt("[[say ok]]");
    EXPECT_TRUE(runUntil([] { return requestHolds("I stopped "); }, 60));

    // Block: Claude Code now refuses the command in this project.
    EXPECT_EQ(press(backgroundCommand, "Don't run again"), ok);
    EXPECT_EQ(denied(), std::vector<std::string>{"Bash(sleep:*)"});
    // Claude Code notices a changed settings file a moment later.
    runUntil([] { return false; }, 3);
    prompt("[[bash sleep 1]]");
    EXPECT_TRUE(runUntil([] { return requestHolds("Permission to use Bash with command sleep 1 has been denied."); }, 60))
        << DebugSocket{socket}.screen();

    // The row now offers to allow it again, which takes the rule out.
    EXPECT_TRUE(runUntil([] { return press(backgroundCommand, "Allow again: Claude may run Bash(sleep:*) again") == R"({"ok":true})"; }, 10))
        << activity("panel").json();
    EXPECT_EQ(denied(), std::vector<std::string>{});
    runUntil([] { return false; }, 3);  // for Claude Code to notice, before the next journey sleeps

    // A second click on the pill closes the panel.
    EXPECT_EQ(DebugSocket{socket}.click(pill().stringOr("label")), ok);
    EXPECT_TRUE(runUntil([] { return activity("panel").boolAt("shown") == std::optional<bool>(false); }, 10));
    EXPECT_EQ(pill().boolAt("open"), false);
}

TEST_F(ActivityJourneys, AStoppedHelpersNextToolCallIsRefused) {
    const std::string after = peer->project() + "/after";
    const std::string flag = peer->home() + "/.tarvish/run/gate-on";
    // The side panel is opened first, from the tab strip's "Activity" switch (no Claude is at
    // work yet, so the bar has no pill): while it shows, what it lists is renewed every few seconds.
    if (activity("panel").boolAt("shown") != true) ASSERT_EQ(DebugSocket{socket}.click("Activity"), R"({"ok":true})");
    ASSERT_TRUE(runUntil([] { return activity("panel").boolAt("shown") == std::optional<bool>(true); }, 10));
    prompt(R"([[tool Agent {"description":"Run tests","prompt":"{{bash sleep 20}} {{bash touch after}}","subagent_type":"general-purpose"}]])");

    // The pill counts the helper; the panel lists it under its Claude.
    ASSERT_TRUE(runUntil([] { return pill().stringOr("label") == "1 Claude \u00B7 1 helper"; }, 30))
        << activity("snapshot").json() << hooksHeard();
    JSONValue shown;
    ASSERT_TRUE(runUntil([&] { return (shown = row("helper", "Run tests")).isObject(); }, 10)) << activity("panel").json();
    EXPECT_EQ(buttons(shown), (std::vector<std::string>{"What's this?", "Stop this helper"}));
    EXPECT_EQ(helperEntry("Run tests").boolAt("stopped"), false);
    EXPECT_FALSE(std::filesystem::exists(flag));
    ASSERT_TRUE(runUntil([] { return !sleeping("sleep 20").empty(); }, 30)) << "the helper's first command runs";

    // Stopped during its sleep: the flag appears, its next tool call is refused, and when the
    // helper ends its mark and the flag go.
    EXPECT_EQ(press("Run tests", "Stop this helper"), R"({"ok":true})");
    EXPECT_TRUE(std::filesystem::exists(flag));
    EXPECT_EQ(helperEntry("Run tests").boolAt("stopped"), true);
    EXPECT_TRUE(runUntil([] { return row("helper", "Run tests").stringOr("detail") == "stopped"; }, 10))
        << activity("panel").json();
    EXPECT_EQ(pill().stringOr("label"), "1 Claude") << "a stopped helper is not counted";
    EXPECT_TRUE(runUntil([] { return requestHolds("The user stopped this helper agent"); }, 60))
        << "the refusal reaches the helper\n" << hooksHeard();
    EXPECT_TRUE(runUntil([&] { return !std::filesystem::exists(flag); }, 60)) << DebugSocket{socket}.screen() << hooksHeard();
    EXPECT_FALSE(std::filesystem::exists(after)) << "the refused call never ran";
}

}  // namespace
