// A tab follows Claude Code into its project, end to end: the application binary on the virtual
// display with a tab in the home folder, where the user types `cd <project> && claude` as on a
// first run. Once Claude Code has started there the tab is named after the project, Activity
// names that Claude by it, Block writes its rule into that project's settings (so Claude Code
// refuses the command there), a new tab opens there, and the tab is remembered there.
#include <gtest/gtest.h>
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
namespace fs = std::filesystem;

namespace {

// A sleep no other test runs, so the process table names ours alone.
constexpr const char* backgroundCommand = "sleep 619";

std::vector<std::string> denied(const std::string& folder) {
    const auto settings = JSONValue::parse(readFile(folder + "/.claude/settings.local.json"));
    std::vector<std::string> out;
    if (settings && (*settings)["permissions"])
        if (auto deny = (*(*settings)["permissions"])["deny"]; deny && deny->arrayItems())
            for (const auto& r : *deny->arrayItems()) out.push_back(r.string().value_or(""));
    return out;
}

bool sleeping() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = ProcessTable::readProcFile(e.path().string() + "/cmdline");
        for (char& c : cmdline) c = c == '\0' ? ' ' : c;
        if (cmdline.rfind(std::string(backgroundCommand) + " ", 0) == 0) return true;
    }
    return false;
}

TEST(ProjectFollowJourney, ATabOpenedInTheHomeFolderFollowsClaudeIntoItsProject) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ensureGtk();
    ClaudeCodePeer* peer = nullptr;
    GPid app = 0;
    struct End {
        GPid& app;
        ClaudeCodePeer*& peer;
        ~End() { endJourney(app, peer); }
    } end{app, peer};
    ClaudeCodePeer::Options options;
    options.args = {"--permission-mode", "acceptEdits", "--allowedTools", "Bash"};
    ASSERT_TRUE(startJourneyPeer(peer, options));
    fs::create_directories(peer->home() + "/.tarvish");
    writeFile(peer->home() + "/.tarvish/config.json", R"({"tools":[],"firstRunDone":true})");
    const std::string project = peer->project();
    const std::string name = fs::path(project).filename().string();

    // The first tab opens in the home folder.
    app = spawnPeerApp(peer->home(), journeyEnvironment(*peer));
    ASSERT_NE(app, 0);
    DebugSocket debug = DebugSocket::waitFor(peer->home() + "/.tarvish/run", 30);
    ASSERT_FALSE(debug.path.empty()) << "the application did not start";
    auto window = [&] { return JSONValue::parse(debug.send(JSONValue::object({{"kind", "debug-window"}}))).value_or(JSONValue()); };
    auto tabs = [&] { return window()["tabs"].value_or(JSONValue()); };
    ASSERT_TRUE(runUntil([&] { return tabs() == JSONValue::array({"~"}); }, 30)) << window().json();

    std::string command = "cd '" + project + "' && claude";
    for (const auto& a : options.args) command += " " + a;
    debug.send(JSONValue::object({{"kind", "debug-type"}, {"text", command + "\r"}}));
    ASSERT_TRUE(runUntil([&] { return debug.promptBoxShown(); }, 60)) << debug.screen();
    EXPECT_TRUE(runUntil([&] { return tabs() == JSONValue::array({name}); }, 30)) << "the tab's name: " << window().json();

    // Activity calls the Claude by the project's name; Block writes into the project's settings.
    auto activity = [&](JSONValue::Object request) {
        request["kind"] = JSONValue("debug-activity");
        return JSONValue::parse(debug.send(JSONValue(std::move(request)))).value_or(JSONValue());
    };
    debug.typeLine(std::string(R"([[tool Bash {"command":")") + backgroundCommand + R"(","run_in_background":true,"description":"Wait"}]])");
    ASSERT_TRUE(runUntil(sleeping, 60)) << debug.screen();
    JSONValue claude;
    ASSERT_TRUE(runUntil([&] {
        auto snap = activity({{"action", JSONValue("refresh")}});
        auto claudes = snap["claudes"];
        if (!claudes || !claudes->arrayItems()) return false;
        for (const auto& c : *claudes->arrayItems())
            for (const auto& p : *c["procs"]->arrayItems())
                if (p.stringOr("command").find(backgroundCommand) != std::string::npos) claude = c;
        return claude.isObject();
    }, 30)) << activity({{"action", JSONValue("snapshot")}}).json();
    EXPECT_EQ(claude.stringOr("name"), name);
    const std::string label = DebugSocket{debug.path}.bar()["activity"].value_or(JSONValue()).stringOr("label");
    if (DebugSocket{debug.path}.bar()["activity"]->boolAt("open") != true) debug.click(label);
    ASSERT_TRUE(runUntil([&] { return activity({{"action", JSONValue("panel")}}).boolAt("shown") == std::optional<bool>(true); }, 10));
    EXPECT_TRUE(runUntil([&] {
        return activity({{"action", JSONValue("panel")}, {"row", JSONValue(backgroundCommand)}, {"press", JSONValue("Don't run again")}})
                   .json() == R"({"ok":true})";
    }, 10)) << activity({{"action", JSONValue("panel")}}).json();
    EXPECT_EQ(denied(project), std::vector<std::string>{"Bash(sleep:*)"});
    EXPECT_TRUE(denied(peer->home()).empty()) << "nothing written into the home folder's settings";
    activity({{"action", JSONValue("panel")}, {"row", JSONValue(backgroundCommand)}, {"press", JSONValue("Stop")}});
    runUntil([] { return false; }, 3);  // Claude Code notices a changed settings file a moment later
    debug.typeLine("[[bash sleep 1]]");
    EXPECT_TRUE(runUntil([&] {
        for (const auto& r : peer->requests())
            if (r.json().find("Permission to use Bash with command sleep 1 has been denied.") != std::string::npos) return true;
        return false;
    }, 60)) << debug.screen();

    // A new tab opens in the project.
    ASSERT_TRUE(runUntil([&] {
        xdotool({"search", "--onlyvisible", "--name", "^Tarvish$", "windowfocus", "--sync"}, 5);
        xdotool({"key", "ctrl+shift+t"});
        return runUntil([&] { return tabs().arrayItems() && tabs().arrayItems()->size() == 2; }, 3);
    }, 30)) << window().json();
    EXPECT_EQ(tabs(), JSONValue::array({name, name}));
    const std::string said = peer->home() + "/new-tab-folder";
    debug.send(JSONValue::object({{"kind", "debug-type"}, {"text", "pwd > '" + said + "'\r"}}));
    EXPECT_TRUE(runUntil([&] { return readFile(said) == project + "\n"; }, 30)) << readFile(said);

    // Closing the window remembers both tabs in the project, Claude's first.
    EXPECT_EQ(debug.send(JSONValue::object({{"kind", "debug-close"}})), R"({"ok":true})");
    int status = 0;
    EXPECT_TRUE(runUntil([&] { return ::waitpid(app, &status, WNOHANG) == app; }, 30));
    app = 0;
    auto defaults = JSONValue::parse(readFile(peer->home() + "/.config/tarvish/defaults.json"));
    ASSERT_TRUE(defaults);
    auto remembered = (*defaults)["restoreTabs"];
    ASSERT_TRUE(remembered && remembered->arrayItems() && remembered->arrayItems()->size() == 2) << defaults->json();
    for (const auto& tab : *remembered->arrayItems()) EXPECT_EQ(tab.stringOr("project"), project) << tab.json();
    EXPECT_FALSE((*remembered->arrayItems())[0].stringOr("claude").empty()) << "Claude's tab resumes its chat";
}

}  // namespace
