// The cards over the bar, end to end: the application binary on the virtual display with its
// own session bus and a throw-away home, the real Claude Code running in its one tab against the
// scripted Messages server, and a script that drives the bar through the debug socket as a user
// would: it presses bar, card and sheet widgets by their labels (debug-click) and types into the
// shown card fields (debug-fill), so the widgets' own bindings run. One application serves every
// journey; each journey leaves the bar idle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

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

// The running application: its process, its debug socket and the Claude Code peer whose home
// and project it uses.
class Journeys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A repository with one change waiting, and a pinned button of the user's that saves an
        // environment value whose name is typed on its card.
        auto furnish = [](ClaudeCodePeer& peer) {
            const std::string project = peer.project();
            for (const auto& args : std::vector<std::vector<std::string>>{
                     {"git", "init", "-q", "-b", "main"},
                     {"git", "config", "user.email", "ann@example.org"},
                     {"git", "config", "user.name", "Ann"}})
                Shell::runArgv(args, project);
            writeFile(project + "/total.txt", "42\n");
            writeFile(peer.home() + "/.tarvish/buttons.json",
                      R"([{"id":"key-by-name","label":"Add a key","scope":"user","pinned":true,)"
                      R"("action":{"type":"envValue","name":"${name}"}}])");
        };
        // Claude Code in the tab, typed at the tab's shell as a user would start it.
        if (!startJourney(peer, pid, socket, {"--permission-mode", "acceptEdits", "--allowedTools", "Bash"},
                          R"({"tools":["git"],"firstRunDone":true})", furnish))
            return;
        ready = runUntil([] { return promptBoxShown(); }, 60) &&
                runUntil([] { return bar()["bar"] && (*bar()["bar"]).boolAt("claudeActive") == std::optional<bool>(true); }, 30);
    }

    static void TearDownTestSuite() { endJourney(pid, peer); }

    void SetUp() override {
        if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
        ASSERT_TRUE(peer && !socket.empty()) << "the application did not start";
        ASSERT_TRUE(ready) << "Claude Code did not start in the tab:\n" << screen();
        ASSERT_EQ(mode(), "idle") << bar().json();
    }

    // A journey that failed half-way leaves no card open for the next one.
    void TearDown() override {
        if (socket.empty()) return;
        for (int i = 0; i < 3 && mode() != "idle"; ++i) click(mode() == "proposal" ? "Reject" : "Cancel");
    }

    // One request line to the debug socket, and its answer line.
    static std::string ask(const std::string& line) { return askSocket(socket, line); }
    static std::string send(const JSONValue& request) { return ask(request.json()); }
    static std::string click(const std::string& label) {
        return send(JSONValue::object({{"kind", "debug-click"}, {"label", label}}));
    }
    // A press that waits for its button: a widget maps some time after the mode that shows it
    // changes, later still on a loaded machine. Only "no such button" is tried again.
    static std::string press(const std::string& label, double seconds = 30) {
        std::string answer;
        runUntil([&] {
            answer = click(label);
            return answer.find("no such button") == std::string::npos;
        }, seconds);
        return answer;
    }
    static std::string fill(const std::string& name, const std::string& value) {
        return send(JSONValue::object({{"kind", "debug-fill"}, {"name", name}, {"value", value}}));
    }
    static JSONValue bar() { return JSONValue::parse(send(JSONValue::object({{"kind", "debug-bar"}}))).value_or(JSONValue()); }
    static std::string mode() { return bar().stringOr("mode"); }
    static bool waitMode(const std::string& wanted, double seconds = 10) {
        return runUntil([&] { return mode() == wanted; }, seconds);
    }
    static std::string screen() { return DebugSocket{socket}.screen(); }
    static bool promptBoxShown() { return DebugSocket{socket}.promptBoxShown(); }
    // A prompt for Claude Code, typed into the tab and submitted.
    static void prompt(const std::string& text) { DebugSocket{socket}.typeLine(text); }
    // The main window with the card, kept among the pictures.
    static void picture(const std::string& name) {
        const std::string dir = std::string(TARVISH_BUILD_DIR) + "/pictures";
        fs::create_directories(dir);
        const std::string path = dir + "/journey-" + name + ".png";
        EXPECT_EQ(send(JSONValue::object({{"kind", "debug-snapshot"}, {"path", path}})), R"({"ok":true})") << name;
        EXPECT_TRUE(Png(path).ok()) << name;
    }
    // The tool results Claude Code got back, in order.
    static std::vector<std::string> toolResults() {
        std::vector<std::string> out;
        for (const auto& line : peer->transcript()) {
            auto message = line["message"];
            auto content = message ? (*message)["content"] : std::nullopt;
            if (line.stringOr("type") != "user" || !content || !content->arrayItems()) continue;
            for (const auto& block : *content->arrayItems()) {
                if (block.stringOr("type") != "tool_result") continue;
                if (auto text = block.stringAt("content")) out.push_back(*text);
                else if (auto parts = block["content"]; parts && parts->arrayItems())
                    for (const auto& p : *parts->arrayItems()) out.push_back(p.stringOr("text"));
            }
        }
        return out;
    }
    // The first JSON object in a tool result that has a "status".
    static std::optional<JSONValue> answerIn(const std::string& result) {
        for (size_t at = result.find('{'); at != std::string::npos; at = result.find('{', at + 1)) {
            size_t end = result.find('\n', at);
            if (auto v = JSONValue::parse(result.substr(at, end == std::string::npos ? std::string::npos : end - at));
                v && v->isObject() && v->stringAt("status"))
                return v;
        }
        return std::nullopt;
    }
    static std::optional<JSONValue> waitAnswer(size_t before, double seconds = 60) {
        std::optional<JSONValue> found;
        runUntil([&] {
            auto results = toolResults();
            for (size_t i = before; i < results.size() && !found; ++i) found = answerIn(results[i]);
            return found.has_value();
        }, seconds);
        return found;
    }
    static std::vector<JSONValue> userButtons() {
        auto file = JSONValue::parse(readFile(peer->home() + "/.tarvish/buttons.json"));
        auto list = file ? (*file)["buttons"] : std::nullopt;
        return list && list->arrayItems() ? *list->arrayItems() : std::vector<JSONValue>{};
    }

    static inline ClaudeCodePeer* peer = nullptr;
    static inline GPid pid = 0;
    static inline std::string socket;
    static inline bool ready = false;
};

std::string git(const std::string& project, std::vector<std::string> args) {
    args.insert(args.begin(), "git");
    return Shell::runArgv(args, project).out;
}

TEST_F(Journeys, GitCommitAsksForItsMessageThenCommits) {
    ASSERT_TRUE(runUntil([] { return click("Git") == R"({"ok":true})"; }, 20)) << bar().json();
    EXPECT_EQ(mode(), "tool:git");
    EXPECT_EQ(click("Commit"), R"({"ok":true})");
    ASSERT_TRUE(waitMode("action:Commit"));
    settle(0.4);
    picture("commit");

    EXPECT_EQ(click("Confirm"), R"({"ok":true})");
    EXPECT_TRUE(runUntil([] { return bar().stringOr("error") == "Message is required"; }, 30)) << bar().json();
    EXPECT_EQ(mode(), "action:Commit") << "the card stays open";
    settle(0.3);
    picture("commit-error");

    EXPECT_EQ(fill("message", "Fix the total"), R"({"ok":true})");
    EXPECT_EQ(click("Confirm"), R"({"ok":true})");
    const std::string project = peer->project();
    EXPECT_TRUE(runUntil([&] { return git(project, {"log", "-1", "--format=%s"}) == "Fix the total\n"; }, 30))
        << git(project, {"log", "-1", "--format=%s"}) << bar().json();
    EXPECT_TRUE(waitMode("idle"));
}

// Claude Code asks before it writes outside the project: the bar shows each of its choices under
// its own words, and No among them reaches Claude Code, which then writes nothing.
TEST_F(Journeys, APermissionQuestionOffersEveryChoiceAndNoReachesClaudeCode) {
    // A file outside the project: Claude Code asks before it writes there.
    const std::string outside = peer->root() + "/outside.txt";
    const size_t before = toolResults().size();
    prompt("Note it down [[tool Write {\"file_path\":\"" + outside + "\",\"content\":\"noted\\n\"}]]");
    auto asking = [] {
        auto b = bar()["bar"];
        auto t = b ? (*b)["takeover"] : std::nullopt;
        return t && t->stringOr("kind") == "permission";
    };
    ASSERT_TRUE(runUntil(asking, 60)) << screen() << bar().json();
    auto words = [] {
        auto list = JSONValue::parse(send(JSONValue::object({{"kind", "debug-windows"}})));
        for (const auto& w : list && list->arrayItems() ? *list->arrayItems() : JSONValue::Array())
            if (w.stringOr("title") == "Tarvish") return w["texts"] ? w["texts"]->json() : std::string();
        return std::string();
    };
    EXPECT_TRUE(runUntil([&] { return words().find("\"Yes\"") != std::string::npos; }, 10)) << words();
    EXPECT_NE(words().find("\"Deny\u2026\""), std::string::npos) << words();
    EXPECT_EQ(words().find("\"Answer\""), std::string::npos) << "no button answers unseen: " << words();
    settle(0.3);
    picture("permission");
    EXPECT_EQ(send(JSONValue::object({{"kind", "debug-windows"}, {"press", "Deny\u2026"}})).find("no such button"), std::string::npos);
    EXPECT_TRUE(runUntil([&] {
        const auto results = toolResults();
        for (size_t i = before; i < results.size(); ++i)
            if (results[i].find("doesn't want to proceed") != std::string::npos) return true;
        return false;
    }, 30)) << screen();
    EXPECT_TRUE(runUntil([&] { return !asking(); }, 20)) << bar().json();
    ASSERT_TRUE(runUntil([] { return promptBoxShown(); }, 30)) << screen();
    EXPECT_FALSE(fs::exists(outside)) << "No was given: nothing written";
}

TEST_F(Journeys, TheNewButtonSheetReachesClaudeAndEveryWayOutLeavesTheBarUsable) {
    // Created: the description goes to the real Claude Code in the tab as its prompt.
    EXPECT_EQ(press("New Button"), R"({"ok":true})");
    ASSERT_TRUE(waitMode("action:New button")) << bar().json();
    settle(0.5);
    const std::string description = "Deploy a preview to the staging server";
    EXPECT_EQ(fill("description", description), R"({"ok":true})");
    EXPECT_EQ(press("Create"), R"({"ok":true})");
    EXPECT_TRUE(waitMode("idle"));
    const std::string wanted = "Make me a Tarvish bar button: " + description + ".";
    EXPECT_TRUE(runUntil([&] {
        for (const auto& r : peer->requests())
            if (r.json().find(wanted) != std::string::npos) return true;
        return false;
    }, 60)) << screen();
    ASSERT_TRUE(runUntil([] { return promptBoxShown() && screen().find("esc to interrupt") == std::string::npos; }, 60));

    // Each way out closes the sheet and leaves a bar that opens a menu again.
    auto usable = [](const std::string& way) {
        EXPECT_TRUE(waitMode("idle")) << way;
        EXPECT_EQ(press("Git"), R"({"ok":true})") << way;
        EXPECT_EQ(mode(), "tool:git") << way;
        EXPECT_EQ(click("Cancel"), R"({"ok":true})") << way;
        EXPECT_TRUE(waitMode("idle")) << way;
    };
    EXPECT_EQ(press("New Button"), R"({"ok":true})");
    ASSERT_TRUE(waitMode("action:New button"));
    settle(0.5);
    EXPECT_EQ(click("Cancel"), R"({"ok":true})");
    usable("Cancel");

    EXPECT_EQ(press("New Button"), R"({"ok":true})");
    ASSERT_TRUE(waitMode("action:New button"));
    settle(0.6);  // the sheet maps and rises into place
    // A click that came before the backdrop was there is given again.
    EXPECT_TRUE(runUntil([] {
        EXPECT_EQ(Shell::runArgv({"xdotool", "mousemove", "8", "8", "click", "1"}).status, 0);
        return waitMode("idle", 3);
    }, 30)) << bar().json();
    usable("the backdrop");

    EXPECT_EQ(press("Git"), R"({"ok":true})");
    EXPECT_EQ(press("New"), R"({"ok":true})");
    ASSERT_TRUE(waitMode("action:New Git button")) << bar().json();
    settle(0.5);
    EXPECT_EQ(click("Cancel"), R"({"ok":true})");
    usable("the Git menu's New, then Cancel");
}

// Claude runs the commands the bar tells it about: New Button's prompt names `tarvish propose`
// and `tarvish help propose`; the scripted model runs them as Claude's Bash tool calls, the
// proposal card shows, and what the user chose comes back to Claude. The same for a question
// asked with `tarvish ask`.
TEST_F(Journeys, ClaudeReachesTheBarWithTheCommandsItIsToldToUse) {
    EXPECT_EQ(press("New Button"), R"({"ok":true})");
    ASSERT_TRUE(waitMode("action:New button")) << bar().json();
    settle(0.5);
    const std::string button = R"({"label":"Say hi","action":{"type":"runCommand","command":"echo hi"}})";
    EXPECT_EQ(fill("description", "A button that says hi [[bash tarvish help propose]] [[bash tarvish propose '" + button + "']]"),
              R"({"ok":true})");
    size_t before = toolResults().size();
    EXPECT_EQ(press("Create"), R"({"ok":true})");
    ASSERT_TRUE(waitMode("proposal", 90)) << screen();
    // New Button's prompt, as Claude Code was given it, names the commands Claude ran.
    EXPECT_TRUE(runUntil([] {
        for (const auto& r : peer->requests())
            if (r.json().find("Propose it with `tarvish propose` (run `tarvish help propose` for the format)") != std::string::npos)
                return true;
        return false;
    }, 10));
    auto results = toolResults();
    ASSERT_GT(results.size(), before) << "the help ran first";
    EXPECT_NE(results[before].find("usage: tarvish propose"), std::string::npos) << results[before];
    EXPECT_NE(results[before].find("\"label\""), std::string::npos) << "the help gives the button's format";
    settle(0.4);
    picture("new-button-proposal");
    EXPECT_EQ(click("Confirm"), R"({"ok":true})");
    auto answer = waitAnswer(before + 1);
    ASSERT_TRUE(answer) << screen();
    EXPECT_EQ(answer->stringOr("status"), "saved") << answer->json();
    EXPECT_EQ(answer->stringOr("scope"), "project");
    const auto kept = JSONValue::parse(readFile(peer->project() + "/.tarvish/buttons.json"));
    ASSERT_TRUE(kept) << "kept in the project";
    EXPECT_NE(kept->json().find("\"label\":\"Say hi\""), std::string::npos) << kept->json();
    ASSERT_TRUE(runUntil([] { return promptBoxShown() && screen().find("esc to interrupt") == std::string::npos; }, 60));

    // A question: the bar shows it with its answers; the one pressed is what Claude's command prints.
    before = toolResults().size();
    prompt("Ask before shipping [[bash tarvish ask 'Ship the preview now?' Yes 'Not yet']]");
    ASSERT_TRUE(runUntil([] { return bar()["ask"].has_value(); }, 60)) << screen();
    EXPECT_EQ(bar()["ask"]->stringOr("question"), "Ship the preview now?");
    settle(0.4);
    picture("claude-asks");
    EXPECT_EQ(press("Not yet"), R"({"ok":true})");
    std::string printed;
    EXPECT_TRUE(runUntil([&] {
        auto now = toolResults();
        for (size_t i = before; i < now.size(); ++i)
            if (now[i].find("choice") != std::string::npos) printed = now[i];
        return !printed.empty();
    }, 60)) << screen();
    EXPECT_NE(printed.find(R"({"choice":"Not yet"})"), std::string::npos) << printed;
    EXPECT_FALSE(bar()["ask"].has_value());
    ASSERT_TRUE(runUntil([] { return promptBoxShown() && screen().find("esc to interrupt") == std::string::npos; }, 60));
}

TEST_F(Journeys, AnEnvironmentValueNamedOnItsCardIsSavedAndNeverWritten) {
    EXPECT_EQ(click("Add a key"), R"({"ok":true})");
    ASSERT_TRUE(waitMode("action:Add a key")) << bar().json();
    settle(0.4);
    const std::string secret = "tok-7c1e9f-journey";
    EXPECT_EQ(fill("envName", "API_TOKEN"), R"({"ok":true})");
    EXPECT_EQ(fill("secret", secret), R"({"ok":true})");
    settle(0.2);
    picture("env");
    EXPECT_EQ(click("Confirm"), R"({"ok":true})");
    const std::string dotenv = peer->project() + "/.env.local";
    EXPECT_TRUE(runUntil([&] { return fs::exists(dotenv); }, 10)) << bar().json();
    EXPECT_EQ(readFile(dotenv), "API_TOKEN=" + secret + "\n");
    EXPECT_TRUE(waitMode("idle"));

    // The value is in no other file of the home or the project: no trace, hooks.log, transcript,
    // settings, saved button or request to the model.
    std::vector<std::string> holders;
    for (const auto& e : fs::recursive_directory_iterator(peer->root(), fs::directory_options::skip_permission_denied)) {
        if (!e.is_regular_file() || e.path() == dotenv) continue;
        if (readFile(e.path().string()).find(secret) != std::string::npos) holders.push_back(e.path().string());
    }
    EXPECT_TRUE(holders.empty()) << holders.front();
    EXPECT_TRUE(fs::exists(peer->home() + "/.tarvish/hooks.log")) << "the hook log was written";
}

TEST_F(Journeys, ClaudesProposalsAreSavedWhereAndAsTheUserChose) {
    const std::string project = peer->project();
    writeFile(project + "/propose.json",
              R"({"kind":"propose","button":{"label":"Ship preview","action":{"type":"runCommand","command":"make preview"}}})");
    writeFile(project + "/batch.json",
              R"({"kind":"propose-batch","proposal":{"buttons":[)"
              R"({"theme":"Checks","why":"Catches slips before a push",)"
              R"("button":{"label":"Lint","action":{"type":"runCommand","command":"make lint"}}},)"
              R"({"theme":"","button":{"label":"Docs","action":{"type":"openUrl","url":"https://example.org/docs"}}},)"
              R"({"label":"Bench","action":{"type":"runCommand","command":"make bench"}}]}})");

    // One button: kept for all projects and pinned.
    size_t before = toolResults().size();
    prompt("Keep a button for this [[bash tarvish send < propose.json]]");
    ASSERT_TRUE(waitMode("proposal", 60)) << screen();
    settle(0.4);
    EXPECT_EQ(press("All projects"), R"({"ok":true})");
    EXPECT_EQ(press("Pin to bar"), R"({"ok":true})");
    settle(0.2);
    picture("proposal");
    EXPECT_EQ(click("Confirm"), R"({"ok":true})");
    auto answer = waitAnswer(before);
    ASSERT_TRUE(answer) << screen();
    EXPECT_EQ(answer->stringOr("status"), "saved") << answer->json();
    EXPECT_EQ(answer->stringOr("scope"), "user") << answer->json();
    std::optional<JSONValue> kept;
    for (const auto& b : userButtons())
        if (b.stringOr("label") == "Ship preview") kept = b;
    ASSERT_TRUE(kept) << readFile(peer->home() + "/.tarvish/buttons.json");
    EXPECT_EQ(kept->stringOr("scope"), "user");
    EXPECT_EQ(kept->boolAt("pinned"), std::optional<bool>(true));
    EXPECT_EQ(answer->stringOr("id"), kept->stringOr("id"));
    ASSERT_TRUE(runUntil([] { return promptBoxShown() && screen().find("esc to interrupt") == std::string::npos; }, 60));

    // A batch of three, one under its theme, one with an empty theme and one without (both
    // listed under OTHER): one unticked, two turned on.
    before = toolResults().size();
    prompt("Keep these too [[bash tarvish send < batch.json]]");
    ASSERT_TRUE(waitMode("batch", 60)) << screen();
    settle(0.4);
    EXPECT_EQ(press("Docs"), R"({"ok":true})");
    settle(0.2);
    picture("batch");
    EXPECT_EQ(click("Turn on 2"), R"({"ok":true})");
    answer = waitAnswer(before);
    ASSERT_TRUE(answer) << screen();
    EXPECT_EQ(answer->stringOr("status"), "saved") << answer->json();
    EXPECT_EQ((*answer)["saved"]->json(), R"(["b1","b3"])");
    EXPECT_EQ((*answer)["skipped"]->json(), R"(["b2"])");
    std::set<std::string> labels;
    for (const auto& b : userButtons()) labels.insert(b.stringOr("label"));
    EXPECT_TRUE(labels.count("Lint") && labels.count("Bench") && !labels.count("Docs"));
    EXPECT_TRUE(waitMode("idle"));
}

}  // namespace
