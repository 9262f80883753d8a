// PromptOnce: one piece of work per submitted prompt, one answer per copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/PromptOnce.hpp"

namespace tarvish {
namespace {

// What each copy was answered: "<name>=<text>", or "<name>: none" for no line at all.
struct Answers {
    std::vector<std::string> said;
    PromptOnce::Reply reply(std::string name) {
        return [this, name](std::optional<std::string> text) { said.push_back(text ? name + "=" + *text : name + ": none"); };
    }
};

TEST(PromptOnce, SelfCheckHolds) { EXPECT_EQ(PromptOnce::selfCheck(), std::vector<std::string>{}); }

TEST(PromptOnce, KeyTrimsThePromptAndNamesItsKind) {
    EXPECT_EQ(PromptOnce::key("s", "", "  fix it \n"), "tx:s|fix it");
    EXPECT_EQ(PromptOnce::key("s", "p1", "\tfix it"), "id:s|p1|fix it");
    EXPECT_EQ(PromptOnce::key("", "", "fix it"), "tx:|fix it");
}

// Who gets which answer, by the copies' plugin flags in joining order.
TEST(PromptOnce, HandOutRule) {
    struct Row {
        const char* name;
        std::vector<bool> plugin;
        std::optional<std::string> answer;
        std::vector<std::string> expected;
    };
    const std::string stop = R"({"continue":false,"stopReason":"Grok and Gemini left"})";
    const std::string context = R"({"hookSpecificOutput":{"additionalContext":"x"}})";
    const std::vector<Row> rows = {
        {"settings first, plugin second", {false, true}, context, {"c0=", "c1=" + context}},
        {"plugin first", {true, false}, context, {"c0=" + context, "c1="}},
        {"two plugin copies and a settings copy", {true, true, false}, context, {"c0=" + context, "c1=", "c2="}},
        {"no plugin copy: the first", {false, false}, context, {"c0=" + context, "c1="}},
        {"a stop reaches every copy", {false, true, true}, stop, {"c0=" + stop, "c1=" + stop, "c2=" + stop}},
        {"no answer: none for the designated copy", {false, true}, std::nullopt, {"c0=", "c1: none"}},
        {"an empty answer", {true}, std::string(), {"c0="}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto once = PromptOnce::make();
        Answers answers;
        std::function<void(std::optional<std::string>)> fan;
        for (size_t i = 0; i < row.plugin.size(); ++i) {
            auto joined = once->join("id:s|p|words", row.plugin[i], answers.reply("c" + std::to_string(i)), 10);
            EXPECT_EQ(joined.own, i == 0);
            if (joined.own) fan = joined.fan;
        }
        EXPECT_TRUE(answers.said.empty()) << "nobody is answered before the work is done";
        fan(row.answer);
        EXPECT_EQ(answers.said, row.expected);
        fan(std::string("again"));
        EXPECT_EQ(answers.said, row.expected) << "a second hand-out does nothing";
    }
}

TEST(PromptOnce, LateCopiesWithinTheWindowGetAnEmptyAnswerAtOnce) {
    struct Row {
        const char* name;
        std::string key;
        double lateAfter;
        bool owns;
    };
    const std::vector<Row> rows = {
        {"same words, 2 s later", "tx:s|fix", 2, false},
        {"same words, 5 s later", "tx:s|fix", 5, true},
        {"same prompt id, 599 s later", "id:s|p|fix", 599, false},
        {"same prompt id, 600 s later", "id:s|p|fix", 600, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto once = PromptOnce::make();
        Answers answers;
        auto first = once->join(row.key, false, answers.reply("first"), 100);
        first.fan(std::string("ctx"));
        auto late = once->join(row.key, true, answers.reply("late"), 100 + row.lateAfter);
        EXPECT_EQ(late.own, row.owns);
        if (!row.owns) {
            EXPECT_EQ(answers.said.back(), "late=");
        }
    }
}

// A mention round can keep a words-only prompt busy far past its 5 s window; another prompt
// joining meanwhile must not drop it, or no copy (the owner included) would ever be answered.
TEST(PromptOnce, RunningWorkOutlivesItsWindow) {
    auto once = PromptOnce::make();
    Answers answers;
    auto owner = once->join("tx:s|@grok hi", false, answers.reply("settings"), 0);
    auto copy = once->join("tx:s|@grok hi", true, answers.reply("plugin"), 1);
    ASSERT_TRUE(owner.own);
    EXPECT_FALSE(copy.own);
    EXPECT_TRUE(once->join("tx:s|another prompt", false, answers.reply("other"), 120).own);
    EXPECT_FALSE(once->join("tx:s|@grok hi", false, answers.reply("third"), 150).own) << "still running: joins the work";
    owner.fan(std::string(R"({"continue":false,"stopReason":"Grok: hi"})"));
    EXPECT_EQ(answers.said.size(), 3u);
    for (const auto& said : answers.said) EXPECT_NE(said.find("Grok: hi"), std::string::npos) << said;
}

// After the socket's own wait nobody can be answered; the entry then goes, so a prompt whose
// owner never finished does not block the same prompt forever.
TEST(PromptOnce, UnfinishedWorkIsDroppedAfterTheSocketGaveUp) {
    auto once = PromptOnce::make();
    Answers answers;
    auto owner = once->join("id:s|p|hi", false, answers.reply("a"), 0);
    EXPECT_FALSE(once->join("id:s|p|hi", false, answers.reply("b"), PromptOnce::runningLimitSeconds - 1).own);
    EXPECT_TRUE(once->join("id:s|p|hi", false, answers.reply("c"), PromptOnce::runningLimitSeconds).own);
    owner.fan(std::string("late"));  // the old owner must not answer the new work's copies
    EXPECT_TRUE(answers.said.empty());
}

}  // namespace
}  // namespace tarvish
