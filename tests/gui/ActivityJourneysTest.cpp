// The activity monitor end to end: the application binary on the virtual display with its own
// session bus and a throw-away home, the real Claude Code in its one tab against the scripted
// Messages server, and the monitor's actions driven through the debug socket (debug-activity)
// as the activity panel's buttons call them. Stop: a command Claude left in the background is
// listed, ends when stopped, and Claude's next request carries the note. Block: Claude Code then
// refuses the command in that project.
#include <gtest/gtest.h>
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
        options.args = {"--allowedTools", "Bash"};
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
    // Our background sleep processes, by pid, from /proc.
    static std::vector<pid_t> sleeping() {
        std::vector<pid_t> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            // A process may end while it is read: plain reads, no stream that throws.
            std::string cmdline = ProcessTable::readProcFile(e.path().string() + "/cmdline");
            for (char& c : cmdline) c = c == '\0' ? ' ' : c;
            if (cmdline.rfind(std::string(backgroundCommand) + " ", 0) == 0) out.push_back(std::stoi(name));
        }
        return out;
    }
    static bool requestHolds(const std::string& text) {
        for (const auto& r : peer->requests())
            if (r.json().find(text) != std::string::npos) return true;
        return false;
    }
    static void prompt(const std::string& text) { DebugSocket{socket}.typeLine(text); }

    static inline ClaudeCodePeer* peer = nullptr;
    static inline GPid pid = 0;
    static inline std::string socket;
    static inline bool ready = false;
};

TEST_F(ActivityJourneys, StopABackgroundCommandAndThenBlockIt) {
    prompt(std::string(R"([[tool Bash {"command":")") + backgroundCommand + R"(","run_in_background":true,"description":"Wait"}]])");
    ASSERT_TRUE(runUntil([] { return !sleeping().empty(); }, 60)) << DebugSocket{socket}.screen();
    JSONValue proc;
    ASSERT_TRUE(runUntil([&] { return (proc = entry()).isObject(); }, 30)) << activity("snapshot").json();
    EXPECT_EQ(proc.stringOr("status"), "running");
    EXPECT_EQ(proc.stringOr("rule"), "Bash(sleep:*)");

    // Stop: the process ends, the entry shows stopped, and Claude hears of it with the next prompt.
    EXPECT_EQ(activity("stop", JSONValue::object({{"key", proc.stringOr("key")}})).boolAt("ok"), true);
    EXPECT_TRUE(runUntil([] { return sleeping().empty(); }, 5)) << "the process ends within 2 s of the stop";
    prompt("[[say ok]]");
    EXPECT_TRUE(runUntil([] { return requestHolds("I stopped "); }, 60));

    // Block: Claude Code now refuses the command in this project.
    EXPECT_EQ(activity("block", JSONValue::object({{"key", proc.stringOr("key")}})).boolAt("ok"), true);
    const auto settings = JSONValue::parse(readFile(peer->project() + "/.claude/settings.local.json"));
    ASSERT_TRUE(settings);
    EXPECT_EQ((*(*settings)["permissions"])["deny"], JSONValue::array({"Bash(sleep:*)"}));
    // Claude Code notices a changed settings file a moment later.
    runUntil([] { return false; }, 3);
    prompt("[[bash sleep 1]]");
    EXPECT_TRUE(runUntil([] { return requestHolds("Permission to use Bash with command sleep 1 has been denied."); }, 60))
        << DebugSocket{socket}.screen();
}

}  // namespace
