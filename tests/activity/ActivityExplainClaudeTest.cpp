// "What's this?" through the real Claude Code command line in print mode, against the scripted
// Messages server: the model asked is claude-haiku-5-5 with no tools, the prompt is the core
// script's and carries the process's command, and the answer and the script's safety judgement
// land in the store; without `claude` on the search path the card says so.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "../sessions/SessionWorldTest.hpp"
#include "../support/ClaudeCodePeer.hpp"
#include "../support/ClaudeShim.hpp"
#include "activity/ActivityExplain.hpp"
#include "platform/Paths.hpp"

namespace tarvish::test {
namespace {

using State = ActivityExplain::State;

class RealClaudeExplains : public SessionWorldTest {
protected:
    void SetUp() override {
        if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
        SessionWorldTest::SetUp();
        ASSERT_TRUE(peer.startServer());
        bin = installClaudeShim(peer);
    }
    void TearDown() override {
        if (bin.empty()) return;
        std::filesystem::remove(bin);
        SessionWorldTest::TearDown();
    }
    std::optional<State> asked(ActivityExplain& store, const std::string& key) {
        MainQueue::runUntil([&] {
            auto s = store.state(key);
            return s && s->kind != State::Kind::asking;
        }, 120);
        return store.state(key);
    }

    ClaudeCodePeer peer;
    std::string bin;
};

TEST_F(RealClaudeExplains, HaikuAnswersWithNoToolsAndTheScriptJudgesIt) {
    ActivityExplain store;
    ActivityClaude claude;
    claude.id = "no-such-tab";
    claude.name = "site";
    ActivityProc proc;
    proc.key = "7";
    proc.status = "running";
    // The scripted server answers by the marker, which reaches it inside the command line.
    proc.command = "sleep 600 [[as claude-haiku-5-5 It only waits. Safe to stop: yes]]";
    proc.shortCommand = "sleep 600";
    store.toggle("p:7", [&] { store.explain(proc, claude); });
    EXPECT_EQ(store.state("p:7"), State::asking());
    auto got = asked(store, "p:7");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, State::Kind::answer) << got->text;
    EXPECT_NE(got->text.find("It only waits."), std::string::npos) << got->text;
    EXPECT_TRUE(got->safe);

    bool found = false;
    for (const auto& r : peer.requests()) {
        if (r.json().find("sleep 600") == std::string::npos) continue;
        auto body = r["body"].value_or(JSONValue());
        if (!body.stringAt("model")) continue;
        found = true;
        EXPECT_EQ(body.stringAt("model"), std::optional<std::string>(ActivityExplain::model));
        auto tools = body["tools"];
        EXPECT_TRUE(!tools || (tools->arrayItems() && tools->arrayItems()->empty())) << "no tools: " << r.json();
    }
    EXPECT_TRUE(found) << "the prompt carried the command";

    // An answer is kept: opening the card again asks nothing more.
    const size_t requests = peer.requests().size();
    store.close();
    store.toggle("p:7", [&] { store.explain(proc, claude); });
    EXPECT_EQ(store.state("p:7")->kind, State::Kind::answer);
    EXPECT_EQ(peer.requests().size(), requests);
}

TEST_F(RealClaudeExplains, WithoutClaudeTheCardSaysItIsNotInstalled) {
    std::filesystem::remove(bin);
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    ::setenv("PATH", "/usr/bin:/bin", 1);
    ActivityExplain store;
    ActivityHelper helper;
    helper.id = "x";
    helper.description = "Run tests";
    ActivityClaude claude;
    store.toggle("h:x", [&] { store.explain(helper, claude); });
    auto got = asked(store, "h:x");
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, State::failed("Claude Code isn't installed on this computer."));
}

}  // namespace
}  // namespace tarvish::test
