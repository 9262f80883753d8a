// What the shell writes reaches the core script: raw output only while Claude is not active,
// never a character cut in half, and both the output and the visible rows at most once per
// 0.12 s.
#include <gtest/gtest.h>

#include "SessionWorldTest.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class SessionOutputTest : public SessionWorldTest {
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
    term.onOutput("caf\xc3");  // é cut between two reads, and the snapshot falls between them
    EXPECT_TRUE(outputs().empty()) << "told with the next snapshot, not at once";
    MainQueue::advance(Session::snapshotDelay + 0.01);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"plain caf"}));
    EXPECT_EQ(calls("output")[0][1].string(), s->id);
    term.onOutput("\xa9 \xe2\x9d");
    term.onOutput("\xaf!");
    MainQueue::advance(Session::snapshotDelay + 0.01);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"plain caf", "é ❯!"}));

    s->lastClaudeActive = true;
    term.onOutput("while Claude works");
    MainQueue::advance(Session::snapshotDelay + 0.01);
    EXPECT_EQ(outputs().size(), 2u);
}

// Whatever was read while Claude was not active reaches the script even when Claude becomes
// active before the snapshot; nothing read while it is active does, and a character begun
// before it became active is dropped rather than passed on cut.
TEST_F(SessionOutputTest, WhatWasReadBeforeClaudeBecameActiveIsStillTold) {
    struct Read {
        bool claudeActive;
        std::string bytes;
    };
    const struct {
        const char* name;
        std::vector<Read> reads;
        std::string told;  // the one output call's text, "" for none
    } cases[] = {
        {"all before", {{false, "a\n"}, {false, "b\n"}}, "a\nb\n"},
        {"then active", {{false, "make\n"}, {true, "claude drawing"}}, "make\n"},
        {"active, then not", {{true, "claude drawing"}, {false, "$ "}}, "$ "},
        {"cut by activity", {{false, "x \xe2\x9d"}, {true, "\xaf"}, {false, "y"}}, "x y"},
        {"only active", {{true, "one"}, {true, "two"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = open(dir.make(c.name));
        auto& term = terminalOf(*s);
        engine().string("clearCalls");
        for (const auto& read : c.reads) {
            s->lastClaudeActive = read.claudeActive;
            term.onOutput(read.bytes);
        }
        MainQueue::advance(Session::snapshotDelay + 0.01);
        EXPECT_EQ(outputs(), c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told});
        MainQueue::advance(1);
    }
}

// A flood of output is told in one call per snapshot, every byte in order, and before the rows
// of that snapshot.
TEST_F(SessionOutputTest, AFloodIsToldOncePerSnapshotBeforeItsRows) {
    auto s = open(dir.make("p"));
    auto& term = terminalOf(*s);
    engine().string("clearCalls");
    std::string sent;
    for (int i = 0; i < 200; ++i) {
        std::string line = "line " + std::to_string(i) + " \xe2\x9c\x93\n";
        // Reads cut anywhere, also inside the check mark.
        term.onOutput(line.substr(0, 8));
        term.onOutput(line.substr(8));
        sent += line;
        MainQueue::advance(0.01);
    }
    MainQueue::advance(Session::snapshotDelay + 0.01);
    std::string told;
    for (const auto& o : outputs()) told += o;
    EXPECT_EQ(told, sent);
    const auto names = callNames();
    const auto outputsTold = outputs().size();
    EXPECT_LE(outputsTold, static_cast<size_t>(2.0 / Session::snapshotDelay) + 1) << "2 s of output";
    EXPECT_GE(outputsTold, 2u);
    std::vector<std::string> expected;
    for (size_t i = 0; i < outputsTold; ++i) expected.insert(expected.end(), {"output", "screen"});
    std::vector<std::string> seen;
    for (const auto& n : names)
        if (n == "output" || n == "screen") seen.push_back(n);
    EXPECT_EQ(seen, expected) << "each snapshot tells the output, then the rows";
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
