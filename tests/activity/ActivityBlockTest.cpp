// Block and allow again edit the project's Claude Code settings through the shipped core
// script: a missing file is created, other keys and the file's mode stay, a file that cannot be
// read as text is never replaced, and nothing is written outside the project; and the notes that
// tell Claude (stop notes grouped per Claude, one waiting stop note, stop and block said
// together, what no signal reached said to be still running).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ActivityWorldTest.hpp"
#include "platform/Privacy.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::test {
namespace {

class ActivityBlockTest : public ActivityTest {
protected:
    void SetUp() override {
        ActivityTest::SetUp();
        useShippedMain();
        a = claudeIn("shop", "sid-a");
        b = claudeIn("api", "sid-b");
        refreshNow();
    }
    std::shared_ptr<Session> claudeIn(const std::string& name, const std::string& sid) {
        auto s = open(projects.make(name));
        // Claude Code's start, told to the script as the application tells it a tab's hooks.
        engine().hook(s->id, JSONValue::object({{"hook_event_name", "SessionStart"},
                                                {"session_id", sid},
                                                {"source", "startup"},
                                                {"cwd", s->project}}));
        MainQueue::drain();
        return s;
    }
    ActivityProc proc(Session& s, const std::string& key, const std::string& command, double cpu = 0) {
        ActivityProc p;
        p.key = key;
        p.claude = s.id;
        p.command = command;
        p.shortCommand = command;
        p.rule = "Bash(" + command.substr(0, command.find(' ')) + ":*)";
        p.cpu = cpu;
        p.status = "running";
        return p;
    }
    std::string settings(Session& s) { return s.project + "/.claude/settings.local.json"; }
    JSONValue deny(Session& s) {
        auto v = JSONValue::parse(readFile(settings(s)));
        if (!v) return JSONValue();
        auto perms = (*v)["permissions"];
        return perms ? (*perms)["deny"].value_or(JSONValue()) : JSONValue();
    }
    std::optional<std::string> toast(Session& s) { return table().ui(s.id)->toastText.get(); }
    // The verify answer of each entry's key: the one process it names.
    void verify(const std::map<std::string, pid_t>& byKey) {
        JSONValue::Object answer;
        for (const auto& [key, pid] : byKey) answer[key] = JSONValue::array({static_cast<double>(pid)});
        probe("setVerify", {JSONValue(std::move(answer)).json()});
    }
    // Stops the entries, telling Claude, and waits until the termination went out and its
    // outcome came back.
    void stopAndWait(const std::vector<ActivityProc>& procs) {
        monitor->stop(procs, true);
        monitor->core()->flush();
        MainQueue::drain();
    }

    std::shared_ptr<Session> a, b;
};

TEST_F(ActivityBlockTest, BlockingCreatesTheFileAndAllowingTakesTheRuleOut) {
    ASSERT_FALSE(std::filesystem::exists(a->project + "/.claude"));
    monitor->block(proc(*a, "k1", "sleep 600"), true);
    EXPECT_EQ(deny(*a), JSONValue::array({"Bash(sleep:*)"}));
    ASSERT_EQ(a->forClaude.size(), 1u);
    EXPECT_NE(a->forClaude[0].find("blocked"), std::string::npos) << a->forClaude[0];
    EXPECT_NE(a->forClaude[0].find("sleep 600"), std::string::npos);

    monitor->block(proc(*a, "k1", "sleep 600"), false);
    EXPECT_EQ(deny(*a), JSONValue::array({}));
    ASSERT_EQ(a->forClaude.size(), 2u) << "allowing never replaces a waiting note";
    EXPECT_NE(a->forClaude[1].find("allowed"), std::string::npos) << a->forClaude[1];
}

TEST_F(ActivityBlockTest, OtherSettingsAndTheFilesModeStay) {
    writeFile(settings(*a), R"j({"permissions":{"allow":["Bash(ls:*)"],"deny":["Bash(rm:*)"]},"env":{"A":"1"}})j");
    ::chmod(settings(*a).c_str(), 0640);
    monitor->block(proc(*a, "k1", "npm run dev"), true);
    auto after = JSONValue::parse(readFile(settings(*a)));
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["env"], JSONValue::object({{"A", "1"}}));
    EXPECT_EQ((*(*after)["permissions"])["allow"], JSONValue::array({"Bash(ls:*)"}));
    EXPECT_EQ(deny(*a), JSONValue::array({"Bash(rm:*)", "Bash(npm:*)"}));
    struct stat st {};
    ASSERT_EQ(::stat(settings(*a).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ActivityBlockTest, ASettingsFileThatCannotBeReadIsNeverReplaced) {
    struct Case {
        std::string name;
        std::function<void(const std::string& path)> make;
    };
    const std::vector<Case> cases = {
        {"not UTF-8", [](const std::string& p) { writeFile(p, "{\"permissions\":{\"deny\":[\"\xff\"]}}"); }},
        {"not JSON", [](const std::string& p) { writeFile(p, "# my notes\n"); }},
        {"a list", [](const std::string& p) { writeFile(p, "[]"); }},
        {"deny not a list", [](const std::string& p) { writeFile(p, R"j({"permissions":{"deny":"Bash(rm:*)"}})j"); }},
        {"a folder", [](const std::string& p) { std::filesystem::create_directories(p); }},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        std::filesystem::remove_all(settings(*a), ec);
        c.make(settings(*a));
        const std::string before = std::filesystem::is_regular_file(settings(*a)) ? readFile(settings(*a)) : "";
        table().ui(a->id)->toastText.set(std::nullopt);
        monitor->block(proc(*a, "k1", "sleep 600"), true);
        EXPECT_EQ(toast(*a), std::optional<std::string>(ActivityMonitor::unreadableSettings)) << c.name;
        EXPECT_TRUE(table().ui(a->id)->toastIsError) << c.name;
        if (!before.empty()) EXPECT_EQ(readFile(settings(*a)), before) << c.name;
        EXPECT_TRUE(a->forClaude.empty()) << c.name;
    }
}

// A repository can make its .claude (or the settings file in it) a link out of the project:
// blocking then changes nothing outside the project and says why; a link that stays inside the
// project is followed.
TEST_F(ActivityBlockTest, BlockingStaysInsideTheProject) {
    TempDir outside;
    const std::string theirs = R"j({"permissions":{"deny":[]}})j";
    writeFile(outside / "settings.local.json", theirs);
    const std::string claude = a->project + "/.claude";
    const std::string project = a->project;
    struct Row {
        const char* name;
        std::function<void()> make;
        std::optional<std::string> toast;  // none: blocked
    } rows[] = {
        {".claude links out", [&] { std::filesystem::create_symlink(outside.path(), claude); },
         std::string(Privacy::outOfProjectSettings)},
        {".claude links to a folder not made yet",
         [&] { std::filesystem::create_symlink(outside / "later", claude); },
         std::string(Privacy::outOfProjectSettings)},
        {"the file links out",
         [&] {
             std::filesystem::create_directories(claude);
             std::filesystem::create_symlink(outside / "settings.local.json", claude + "/settings.local.json");
         },
         std::string(Privacy::outOfProjectSettings)},
        {"a link inside the project is followed",
         [&] {
             writeFile(project + "/shared/claude/settings.local.json", theirs);
             std::filesystem::create_symlink(project + "/shared/claude", claude);
         },
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(claude);
        row.make();
        table().ui(a->id)->toastText.set(std::nullopt);
        a->forClaude.clear();
        monitor->block(proc(*a, "k1", "sleep 600"), true);
        EXPECT_EQ(toast(*a), row.toast);
        EXPECT_EQ(a->forClaude.empty(), row.toast.has_value()) << "Claude hears of a block only when it was made";
    }
    EXPECT_EQ(readFile(outside / "settings.local.json"), theirs);
    EXPECT_FALSE(std::filesystem::exists(outside / "later"));
    EXPECT_NE(readFile(project + "/shared/claude/settings.local.json").find("Bash(sleep:*)"), std::string::npos);
    std::filesystem::remove_all(claude);
}

// Stops run against real processes: each entry's key has its own process under the tab's shell
// in the verify answer.
TEST_F(ActivityBlockTest, StopNotesOnePerClaudeAndOneWaiting) {
    TabShell shellA(*a, {"/bin/sleep 600", "/bin/sleep 600", "/bin/sleep 600"});
    TabShell shellB(*b, {"/bin/sleep 600"});
    ASSERT_EQ(shellA.children.size(), 3u);
    ASSERT_EQ(shellB.children.size(), 1u);
    verify({{"k1", shellA.children[0]}, {"k2", shellA.children[1]}, {"k3", shellA.children[2]}, {"k4", shellB.children[0]}});

    stopAndWait({proc(*a, "k1", "npx vitest --watch", 180)});
    ASSERT_EQ(a->forClaude.size(), 1u);
    EXPECT_EQ(a->forClaude[0].rfind("I stopped ", 0), 0u) << a->forClaude[0];
    EXPECT_NE(a->forClaude[0].find("180%"), std::string::npos) << "one process: its processor use";

    stopAndWait({proc(*a, "k2", "next dev", 50), proc(*a, "k3", "tsc --watch", 70), proc(*b, "k4", "node server.js")});
    ASSERT_EQ(a->forClaude.size(), 1u) << "the waiting stop note is replaced";
    EXPECT_NE(a->forClaude[0].find("next dev"), std::string::npos);
    EXPECT_NE(a->forClaude[0].find("tsc --watch"), std::string::npos);
    EXPECT_EQ(a->forClaude[0].find('%'), std::string::npos) << "two processes: no processor use";
    ASSERT_EQ(b->forClaude.size(), 1u);
    EXPECT_NE(b->forClaude[0].find("node server.js"), std::string::npos);
}

// A stop that reached nothing tells Claude and the user that it is still running, and is never
// said to have stopped; in one stop with another entry that was stopped, Claude hears both.
TEST_F(ActivityBlockTest, WhatNoSignalReachedIsSaidToBeStillRunning) {
    TabShell shell(*a, {"/bin/sleep 600"});
    ASSERT_EQ(shell.children.size(), 1u);
    TestChild forged({"/bin/sleep", "600"}, {"PATH=/usr/bin:/bin", "TARVISH_SESSION=" + a->id});
    verify({{"k1", shell.children[0]}, {"k2", forged.pid}});

    stopAndWait({proc(*a, "k2", "sleep 7782")});
    ASSERT_EQ(a->forClaude.size(), 1u);
    EXPECT_EQ(a->forClaude[0].rfind("I tried to stop `sleep 7782`", 0), 0u) << a->forClaude[0];
    EXPECT_NE(a->forClaude[0].find("still running"), std::string::npos) << a->forClaude[0];
    EXPECT_EQ(toast(*a), std::optional<std::string>("Couldn't stop sleep 7782: it is still running."));

    stopAndWait({proc(*a, "k1", "next dev"), proc(*a, "k2", "sleep 7782")});
    ASSERT_EQ(a->forClaude.size(), 2u) << "a note of what could not be stopped is not replaced";
    EXPECT_EQ(a->forClaude[1].rfind("I stopped `next dev`", 0), 0u) << a->forClaude[1];
    EXPECT_NE(a->forClaude[1].find("`sleep 7782` could not be stopped"), std::string::npos) << a->forClaude[1];
    EXPECT_FALSE(forged.endsWithin(std::chrono::milliseconds(10)));
}

TEST_F(ActivityBlockTest, StopThenBlockSaysBothInOneNote) {
    TabShell shellA(*a, {"/bin/sleep 600"});
    TabShell shellB(*b, {"/bin/sleep 600"});
    verify({{"k1", shellA.children.at(0)}, {"k2", shellB.children.at(0)}});
    const auto p = proc(*a, "k1", "sleep 600", 95);
    stopAndWait({p});
    monitor->block(p, true);
    ASSERT_EQ(a->forClaude.size(), 1u);
    EXPECT_EQ(a->forClaude[0].rfind("I stopped ", 0), 0u);
    EXPECT_NE(a->forClaude[0].find("blocked"), std::string::npos) << a->forClaude[0];

    // With another note queued since the stop, the block is a note of its own.
    const auto q = proc(*b, "k2", "node server.js");
    stopAndWait({q});
    b->queueForClaude("something else");
    monitor->block(q, true);
    ASSERT_EQ(b->forClaude.size(), 3u);
    EXPECT_EQ(b->forClaude[0].rfind("I stopped ", 0), 0u);
    EXPECT_EQ(b->forClaude[2].rfind("I blocked ", 0), 0u) << b->forClaude[2];
}

TEST_F(ActivityBlockTest, AClosedTabGetsNoNote) {
    TabShell shell(*a, {"/bin/sleep 600"});
    verify({{"k1", shell.children.at(0)}});
    const auto p = proc(*a, "k1", "sleep 600");
    close(*a);
    stopAndWait({p});
    EXPECT_TRUE(a->forClaude.empty());
}

}  // namespace
}  // namespace tarvish::test
