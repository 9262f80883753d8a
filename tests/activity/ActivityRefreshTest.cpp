// One refresh: what the monitor gathers for the script (which tabs, their shells, transcripts,
// stopped helpers, helper logs and deny rules, the process table), how refreshes asked for
// during one become exactly one more, and what is published.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "ActivityWorldTest.hpp"
#include "activity/ActivityWorker.hpp"
#include "platform/ProcessTable.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTerminal.hpp"

namespace tarvish::test {
namespace {

// Drives the activity monitor through single refreshes and reads back what reached its script and
// what it published. Tests prepare tabs and files, switch a tab's Claude with setClaude() and call
// refreshNow(); the probe script records its calls, which updates() and lastSessions() fetch
// through probeJSON(). Where the number of refreshes matters, tests call refresh() or move the
// clock themselves and then settle() before looking. State builds up within a test, so a tab or
// answer set earlier still counts in later refreshes.
class ActivityRefreshTest : public ActivityTest {
protected:
    JSONValue::Array updates() { return *probeJSON("updates").arrayItems(); }
    JSONValue lastSessions() {
        auto all = updates();
        // Before the script is first asked there is no last entry; a null value then makes
        // comparisons fail, where back() on an empty list would be undefined.
        return all.empty() ? JSONValue() : *all.back()["sessions"];
    }
};

TEST_F(ActivityRefreshTest, WithoutClaudeTheTableIsStillReadAndTheScriptAsked) {
    open(projects.make("plain"));
    refreshNow();
    auto all = updates();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(*all[0]["sessions"], JSONValue::array({}));
    EXPECT_GT(all[0].numberAt("psRows").value_or(0), 2) << "the process table as text";
    // A clock in seconds would be near 1.7e9 and miss this bound.
    EXPECT_GT(all[0].numberAt("now").value_or(0), 1.7e12) << "milliseconds since 1970";
}

TEST_F(ActivityRefreshTest, UntilATabHasClaudeTheScriptIsNotLoadedAndTheSnapshotStaysEmpty) {
    startMonitor(activityFixture("update-probe.js"), false);
    auto tab = open(projects.make("shop"));
    refreshNow();
    refreshNow();
    EXPECT_EQ(monitor->refreshes(), 2);
    EXPECT_EQ(monitor->snapshot.get(), ActivitySnapshot::empty());
    EXPECT_EQ(monitor->lastSessions(), "[]");
    EXPECT_FALSE(scriptLoaded());

    // The first refresh with a tab that has Claude loads it and asks it.
    setClaude(*tab, true);
    refreshNow();
    ASSERT_TRUE(scriptLoaded());
    auto all = updates();
    // One entry after three refreshes: the two before Claude was active never reached the script.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]["sessions"]->arrayItems()->size(), 1u);
    EXPECT_GT(all[0].numberAt("psRows").value_or(0), 2);
}

// What the monitor publishes without loading the script is what the shipped script answers.
TEST_F(ActivityRefreshTest, TheShippedScriptAnswersTheEmptySnapshotForNoSessions) {
    startMonitor(std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js");
    // The answer must not depend on the table, so it is tried with no text and with this machine's
    // real processes.
    for (const std::string& table : {std::string(), ProcessTable().listing()}) {
        auto answer = ActivitySnapshot::decodeText(probe("activityUpdate", {std::string("[]"), table, 1.8e12}));
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, ActivitySnapshot::empty());
    }
}

TEST_F(ActivityRefreshTest, ATabTakesPartFromItsFirstActiveClaudeUntilItCloses) {
    auto quiet = open(projects.make("quiet"));
    auto tab = open(projects.make("shop"));
    terminalOf(*tab).pid = 4321;
    tab->hookTranscript = "/u/.claude/projects/p/abc.jsonl";
    refreshNow();
    EXPECT_EQ(lastSessions(), JSONValue::array({}));

    setClaude(*tab, true);
    refreshNow();
    // The objects are compared whole, so a key added to or dropped from a session fails here.
    const JSONValue expected = JSONValue::object({{"id", tab->id},
                                                  {"name", "shop"},
                                                  {"active", true},
                                                  {"shellPid", 4321},
                                                  {"log", "/u/.claude/projects/p/abc.jsonl"},
                                                  {"stoppedHelpers", JSONValue::array({})},
                                                  {"helpers", JSONValue::array({})},
                                                  {"deny", JSONValue::array({})}});
    EXPECT_EQ(lastSessions(), JSONValue::array({expected}));

    setClaude(*tab, false);
    refreshNow();
    EXPECT_EQ(lastSessions(), JSONValue::array({expected.with("active", false)}));

    close(*tab);
    refreshNow();
    EXPECT_EQ(lastSessions(), JSONValue::array({}));
}

TEST_F(ActivityRefreshTest, HelperLogsBesideTheTranscript) {
    TempDir home;
    const std::string transcript = home / "p/abc.jsonl";
    writeFile(transcript, "");
    // The folder takes the transcript's name without its extension: p/abc.jsonl leads to
    // p/abc/subagents. Of the files written there, notes.jsonl lacks the agent- prefix and
    // agent-x1.txt has the wrong extension, so neither becomes a helper.
    const std::string folder = home / "p/abc/subagents";
    const std::string line = R"j({"type":"assistant","message":{"content":[]}})j" "\n";
    for (const char* name : {"agent-x1.jsonl", "agent-edge.jsonl", "agent-old.jsonl", "notes.jsonl", "agent-x1.txt"})
        writeFile(folder + "/" + name, line);
    writeFile(folder + "/agent-edge.meta.json", R"j({"description":5,"agentType":"Explore","toolUseId":"tu1"})j");
    writeFile(folder + "/agent-old.meta.json", R"({"description":"Old work"})");
    auto age = [&](const std::string& name, int seconds) {
        const auto at = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds);
        std::filesystem::last_write_time(folder + "/" + name, at);
    };
    // The two ages stand on either side of the limit: a log last written 599 s ago still counts,
    // one of 600 s does not.
    age("agent-edge.jsonl", 599);
    age("agent-old.jsonl", 600);

    auto tab = open(projects.make("app"));
    tab->hookTranscript = transcript;
    setClaude(*tab, true, "abc");
    refreshNow();

    auto helpers = [&] {
        std::map<std::string, JSONValue> byId;
        const JSONValue sessions = lastSessions();
        const JSONValue list = (*sessions.arrayItems())[0]["helpers"].value_or(JSONValue());
        for (const auto& h : *list.arrayItems()) byId[h.stringOr("id")] = h;
        return byId;
    };
    auto first = helpers();
    ASSERT_EQ(first.size(), 2u) << lastSessions().json();
    // The description falls back in steps: x1 has no meta file and gets Helper, while edge has a
    // number as its description, which is passed over for its agentType.
    EXPECT_EQ(first["x1"].stringOr("description"), "Helper");
    EXPECT_EQ(first["x1"]["toolUseId"], std::nullopt);
    EXPECT_EQ(first["edge"].stringOr("description"), "Explore");
    EXPECT_EQ(first["edge"].stringOr("toolUseId"), "tu1");
    EXPECT_NEAR(first["edge"].numberAt("mtime").value_or(0), ActivityWorker::nowMs() - 599000, 5000);

    // Fed under the transcript's path, "#" and the agent id.
    std::set<std::string> fed;
    // Each feed is a list whose first item is the key. The quiet helper "old" must not appear
    // among them.
    const JSONValue feeds = probeJSON("feeds");
    for (const auto& f : *feeds.arrayItems()) fed.insert((*f.arrayItems())[0].string().value_or(""));
    EXPECT_EQ(fed, (std::set<std::string>{transcript + "#x1", transcript + "#edge"}));

    // A stop mark keeps a quiet helper in view; a meta file made later changes nothing.
    writeFile(folder + "/agent-x1.meta.json", R"({"description":"Later"})");
    ActivityClaude claude;
    claude.id = tab->id;
    ActivityHelper old;
    old.id = "old";
    monitor->stopHelper(claude, old);
    // No refreshNow() is needed: stopHelper() itself brings on the refresh whose result is read
    // next.
    settle();
    auto second = helpers();
    EXPECT_EQ(second.size(), 3u);
    EXPECT_EQ(second["old"].stringOr("description"), "Old work");
    EXPECT_EQ(second["x1"].stringOr("description"), "Helper");
    const JSONValue sessions = lastSessions();
    EXPECT_EQ((*sessions.arrayItems())[0]["stoppedHelpers"], JSONValue::array({"old"}));
}

TEST(ActivityDenyRules, OnlyAListOfTexts) {
    TempDir dir;
    struct Case {
        std::string text;
        std::vector<std::string> rules;
    };
    // The list counts as a unit: the 3 discards the valid Bash(sleep:*) beside it. Another shape,
    // or text that is not JSON, gives no rules instead of an error.
    const std::vector<Case> cases = {
        {R"j({"permissions":{"deny":["Bash(sleep:*)","Bash(rm:*)"]}})j", {"Bash(sleep:*)", "Bash(rm:*)"}},
        {R"j({"permissions":{"deny":["Bash(sleep:*)",3]}})j", {}},
        {R"j({"permissions":{"allow":["x"]}})j", {}},
        {R"j({"permissions":["x"]})j", {}},
        {R"(["x"])", {}},
        {"not json", {}},
    };
    for (const auto& c : cases) {
        writeFile(dir / "s.json", c.text);
        EXPECT_EQ(ActivityWorker::denyRules(dir / "s.json"), c.rules) << c.text;
    }
    EXPECT_EQ(ActivityWorker::denyRules(dir / "missing.json"), std::vector<std::string>{});
    EXPECT_EQ(ActivityWorker::denyRules(std::nullopt), std::vector<std::string>{});
}

TEST_F(ActivityRefreshTest, TheProjectsDenyRulesGoWithItsSession) {
    const std::string folder = projects.make("rules");
    writeFile(folder + "/.claude/settings.local.json", R"j({"permissions":{"deny":["Bash(sleep:*)"]}})j");
    auto tab = open(folder);
    setClaude(*tab, true);
    refreshNow();
    const JSONValue sessions = lastSessions();
    EXPECT_EQ((*sessions.arrayItems())[0]["deny"], JSONValue::array({"Bash(sleep:*)"}));
}

TEST_F(ActivityRefreshTest, RefreshesAskedForDuringOneBecomeExactlyOneMore) {
    // Six requests end as two refreshes: the five made before the first has settled leave a single
    // follow-up. Settling inside the loop would let them run separately.
    monitor->refresh();
    for (int i = 0; i < 5; ++i) monitor->refresh();
    settle();
    settle();
    EXPECT_EQ(monitor->refreshes(), 2);
    EXPECT_EQ(updates().size(), 2u);
    // And nothing more is pending.
    settle();
    EXPECT_EQ(monitor->refreshes(), 2);
}

TEST_F(ActivityRefreshTest, PublishedOnlyWhenItDiffersAndEmptyWhenItDoesNotDecode) {
    int published = 0;
    monitor->snapshot.changed().connect([&](const ActivitySnapshot&) { ++published; });
    const std::string sample = ActivitySnapshot::sample().json();
    probe("setAnswer", {sample});
    refreshNow();
    EXPECT_EQ(monitor->snapshot.get(), ActivitySnapshot::sample());
    refreshNow();
    EXPECT_EQ(published, 1) << "an equal snapshot is not published again";

    for (const std::string& bad : std::vector<std::string>{"{}", "", sample.substr(0, sample.size() - 1)}) {
        // Each round puts the sample back first, so reaching empty is a real change and not the
        // state left by the previous bad answer.
        probe("setAnswer", {sample});
        refreshNow();
        probe("setAnswer", {bad});
        refreshNow();
        EXPECT_EQ(monitor->snapshot.get(), ActivitySnapshot::empty()) << bad;
    }
    // The first sample counts 1. Round one finds the sample in place and publishes only the empty
    // snapshot, making 2; rounds two and three each publish the sample and then empty, so 2 + 2 +
    // 2 = 6.
    EXPECT_EQ(published, 6);
}

TEST_F(ActivityRefreshTest, AMissingScriptStillEndsEveryRefreshEmpty) {
    startMonitor(activityFixture("no-such-script.js"));
    refreshNow();
    refreshNow();
    // A failed load must still finish its refresh; if the first stayed open, the second request
    // would only be merged into it and the count would not reach 2.
    EXPECT_EQ(monitor->refreshes(), 2);
    EXPECT_EQ(monitor->snapshot.get(), ActivitySnapshot::empty());
}

TEST_F(ActivityRefreshTest, TheTimerRefreshesEveryTenthTickOrEveryTickWhileAPanelShows) {
    MainQueue::advance(ActivityMonitor::tickSeconds * 9);
    settle();
    EXPECT_EQ(monitor->refreshes(), 0);
    MainQueue::advance(ActivityMonitor::tickSeconds);
    settle();
    EXPECT_EQ(monitor->refreshes(), 1);
    monitor->openInWindow.set(true);
    for (int i = 0; i < 3; ++i) {
        MainQueue::advance(ActivityMonitor::tickSeconds);
        // Settling after each tick lets that refresh finish; otherwise later ticks could merge
        // into one follow-up and the count would fall short.
        settle();
    }
    // One from the tenth tick plus three with the window open; setting openInWindow adds none of
    // its own.
    EXPECT_EQ(monitor->refreshes(), 4);
    // Soon: once, 1.5 s later.
    monitor->openInWindow.set(false);
    monitor->refreshSoon();
    MainQueue::advance(1.4);
    settle();
    EXPECT_EQ(monitor->refreshes(), 4);
    // 1.4 + 0.2 = 1.6 s, just past the delay.
    MainQueue::advance(0.2);
    settle();
    EXPECT_EQ(monitor->refreshes(), 5);
}

}  // namespace
}  // namespace tarvish::test
