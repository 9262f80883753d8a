// What the shell writes reaches the core script: raw output only while Claude is not active,
// never a character cut in half, and the visible rows at most once per 0.12 s.
#include <gtest/gtest.h>

#include "../app/CentralHarness.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class SessionOutputTest : public CentralTest {
protected:
    std::vector<std::string> outputs() {
        std::vector<std::string> out;
        for (const auto& c : calls("output")) out.push_back(c.size() > 2 ? c[2].string().value_or("") : "");
        return out;
    }
    ProjectDir dir;
};

}  // namespace

TEST_F(SessionOutputTest, RawOutputWhileClaudeIsNotActiveInWholeCharacters) {
    auto s = open(dir.make("p"));
    auto& term = terminalOf(*s);
    engine().string("clearCalls");
    term.onOutput("plain ");
    term.onOutput("caf\xc3");  // é cut between two reads
    term.onOutput("\xa9 \xe2\x9d");
    term.onOutput("\xaf!");
    EXPECT_EQ(outputs(), (std::vector<std::string>{"plain ", "caf", "é ", "❯!"}));
    EXPECT_EQ(calls("output")[0][1].string(), s->id);

    s->lastClaudeActive = true;
    term.onOutput("while Claude works");
    EXPECT_EQ(outputs().size(), 4u);
}

TEST_F(SessionOutputTest, ABurstGivesOneScreenSnapshotAfterItBegan) {
    auto s = open(dir.make("p"));
    auto& term = terminalOf(*s);
    term.rows = {"row one", "❯ draft"};
    s->lastClaudeActive = true;
    engine().string("clearCalls");
    for (int i = 0; i < 10; ++i) term.onOutput("x");
    MainQueue::advance(Session::snapshotDelay - 0.01);
    EXPECT_TRUE(calls("screen").empty());
    MainQueue::advance(0.02);
    auto screens = calls("screen");
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0][1].string(), s->id);
    term.onOutput("y");
    MainQueue::advance(Session::snapshotDelay + 0.01);
    EXPECT_EQ(calls("screen").size(), 2u);
}
