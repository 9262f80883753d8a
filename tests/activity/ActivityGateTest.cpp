// The helper gate: no marks, an empty answer and no script call; the marks of every session go
// to the script; a mark ends with its helper, its session or 30 minutes; the flag file exists
// exactly while a mark does, and is empty.
#include <gtest/gtest.h>

#include "ActivityWorldTest.hpp"
#include "sessions/Session.hpp"

namespace tarvish::test {
namespace {

class ActivityGateTest : public ActivityTest {
protected:
    void SetUp() override {
        ActivityTest::SetUp();
        a = open(projects.make("a"));
        b = open(projects.make("b"));
        setClaude(*a, true, "sid-a");
        setClaude(*b, true, "sid-b");
        refreshNow();  // the monitor learns the Claude Code session ids
        engine().string("clearCalls");
    }
    void stopHelper(Session& s, const std::string& helper) {
        ActivityClaude claude;
        claude.id = s.id;
        ActivityHelper h;
        h.id = helper;
        monitor->stopHelper(claude, h);
    }
    // The marks the script was given by the last gate call, as session → sorted ids.
    std::map<std::string, std::set<std::string>> lastMarks() {
        std::map<std::string, std::set<std::string>> out;
        auto calls = this->calls("gateDecision");
        if (calls.empty()) return out;
        auto marks = JSONValue::parse(calls.back()[1].string().value_or(""));
        for (const auto& [sid, ids] : *(*marks)["helpers"]->objectItems())
            for (const auto& id : *ids.arrayItems()) out[sid].insert(id.string().value_or(""));
        return out;
    }
    bool flag() {
        std::error_code ec;
        const bool there = std::filesystem::exists(monitor->gateFlagPath(), ec);
        if (there) EXPECT_EQ(readFile(monitor->gateFlagPath()), "");
        return there;
    }
    std::shared_ptr<Session> a, b;
};

TEST_F(ActivityGateTest, WithoutMarksTheGateAnswersNothingAndAsksNoOne) {
    EXPECT_EQ(monitor->gate("sid-a", "x1"), "");
    EXPECT_TRUE(calls("gateDecision").empty());
    EXPECT_FALSE(flag());
}

TEST_F(ActivityGateTest, EveryMarkGoesToTheScriptWithTheRequest) {
    stopHelper(*a, "x1");
    stopHelper(*b, "y1");
    EXPECT_TRUE(flag());
    const std::string answer = monitor->gate("sid-b", "agent-y1");
    auto calls = this->calls("gateDecision");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(answer, "gate:" + calls[0][1].string().value_or("")) << "the script's answer as it stands";
    EXPECT_EQ(lastMarks(), (std::map<std::string, std::set<std::string>>{{"sid-a", {"x1"}}, {"sid-b", {"y1"}}}));
    EXPECT_EQ(JSONValue::parse(calls[0][2].string().value_or("")),
              JSONValue::object({{"session_id", "sid-b"}, {"agent_id", "agent-y1"}}));
}

TEST_F(ActivityGateTest, AMarkLastsThirtyMinutesFromItsLatestStop) {
    stopHelper(*a, "x1");
    MainQueue::advance(20 * 60);
    stopHelper(*a, "x1");  // moves the mark's date forward
    MainQueue::advance(29 * 60);
    EXPECT_NE(monitor->gate("sid-a", "x1"), "");
    EXPECT_EQ(lastMarks(), (std::map<std::string, std::set<std::string>>{{"sid-a", {"x1"}}}));
    EXPECT_TRUE(flag());
    MainQueue::advance(2 * 60);
    engine().string("clearCalls");
    EXPECT_EQ(monitor->gate("sid-a", "x1"), "");
    EXPECT_TRUE(calls("gateDecision").empty());
    EXPECT_FALSE(flag());
}

TEST_F(ActivityGateTest, EndedHelpersAndSessionsEndTheirMarks) {
    stopHelper(*a, "x1");
    stopHelper(*a, "agent-x2");
    stopHelper(*a, "x3");
    stopHelper(*b, "y1");
    // "agent-x2" names both the bare id and the whole one.
    monitor->helperEnded("sid-a", "agent-x1");
    monitor->helperEnded("sid-a", "agent-x2");
    monitor->helperEnded("sid-unknown", "x3");
    monitor->gate("sid-a", "q");
    EXPECT_EQ(lastMarks(), (std::map<std::string, std::set<std::string>>{{"sid-a", {"x3"}}, {"sid-b", {"y1"}}}));
    monitor->helperEnded("sid-a", std::nullopt);
    monitor->gate("sid-a", "q");
    EXPECT_EQ(lastMarks(), (std::map<std::string, std::set<std::string>>{{"sid-b", {"y1"}}}));
    EXPECT_TRUE(flag());
    monitor->helperEnded("sid-b", "y1");
    EXPECT_FALSE(flag());
}

TEST_F(ActivityGateTest, AHelperOfAnUnknownClaudeIsNotMarked) {
    auto fresh = open(projects.make("fresh"));
    stopHelper(*fresh, "z1");
    EXPECT_FALSE(flag());
    EXPECT_EQ(monitor->gate("", "z1"), "");
    EXPECT_TRUE(calls("gateDecision").empty());
}

TEST_F(ActivityGateTest, AFlagLeftByAnEarlierRunGoesAtStart) {
    writeFile(monitor->gateFlagPath(), "");
    startMonitor();
    EXPECT_FALSE(flag());
}

}  // namespace
}  // namespace tarvish::test
