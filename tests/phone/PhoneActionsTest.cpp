// What a tap on the phone does on the computer's bar, against the real state and its stub
// core script.
#include <gtest/gtest.h>

#include "../app/CentralHarness.hpp"
#include "app/KnownProjects.hpp"
#include "core/BarModel.hpp"
#include "phone/PhoneMessages.hpp"
#include "sessions/SessionUI.hpp"

using namespace tarvish;
using namespace tarvish::test;

using PhoneActionsTest = CentralTest;

TEST_F(PhoneActionsTest, ClicksAnswersAndDismissals) {
    ProjectDir dir;
    auto tab = open(dir.path());
    terminalOf(*tab).windowed = true;
    auto ui = app->ui(tab->id);
    ASSERT_TRUE(ui);
    auto messages = appPhoneMessages([this]() -> AppState& { return *app; });

    BarItem button;
    button.id = "b1";
    button.label = "Type x";
    button.action = JSONValue::object({{"type", "sendKeys"}, {"keys", "x"}});
    BarModel bar;
    bar.pinned.push_back(button);
    app->bars.setEntry(tab->id, bar);

    std::optional<std::string> answered;
    bool asked = false;
    auto ask = [&] {
        answered.reset();
        asked = true;
        ui->putQuestion({"Deploy?", {"Yes", "No"}}, [&](std::optional<std::string> a) {
            answered = a.value_or("(closed)");
            asked = false;
        });
    };
    struct Row {
        const char* name;
        bool asking;
        std::string kind;
        JSONValue message;
        std::optional<std::string> answer;  // what the question heard
        std::string typed;                   // what reached the terminal
    } rows[] = {
        {"a pinned button runs", false, "click", JSONValue::object({{"item", JSONValue("b1")}}), std::nullopt, "x"},
        {"an unknown item does nothing", false, "click", JSONValue::object({{"item", JSONValue("nope")}}), std::nullopt, ""},
        {"ask:1 answers the second", true, "click", JSONValue::object({{"item", JSONValue("ask:1")}}), "No", ""},
        {"ask:2 answers nothing", true, "click", JSONValue::object({{"item", JSONValue("ask:2")}}), std::nullopt, ""},
        {"ask:x answers nothing", true, "click", JSONValue::object({{"item", JSONValue("ask:x")}}), std::nullopt, ""},
        {"dismiss closes the question", true, "dismiss", JSONValue::object({{"id", JSONValue("t1")}}), "(closed)", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.asking) ask();
        terminalOf(*tab).sent.clear();
        std::vector<JSONValue> replies;
        messages->act(row.kind, tab->id, row.message, [&](JSONValue r) { replies.push_back(r); });
        MainQueue::advance(0.5);
        EXPECT_EQ(answered, row.answer);
        EXPECT_EQ(terminalOf(*tab).sent, row.typed);
        EXPECT_TRUE(replies.empty());
        if (asked) ui->answer(std::nullopt);
        answered.reset();
    }
}

TEST_F(PhoneActionsTest, StartProjectOnlyAKnownOne) {
    ProjectDir dir;
    app->knownProjects().remember(dir.path());
    ASSERT_EQ(app->knownProjects().list(), std::vector<std::string>{dir.path()});
    auto messages = appPhoneMessages([this]() -> AppState& { return *app; });
    for (const std::string path : {dir.path() + "/", std::string("/nowhere")}) {
        std::vector<JSONValue> replies;
        messages->act("startProject", "", JSONValue::object({{"path", JSONValue(path)}}), [&](JSONValue r) { replies.push_back(r); });
        ASSERT_EQ(replies.size(), 1u) << path;
        EXPECT_EQ(replies[0].stringOr("message"), "That project isn't on your computer's list.");
    }
    std::vector<JSONValue> replies;
    messages->act("startProject", "", JSONValue::object({{"path", JSONValue(dir.path())}}), [&](JSONValue r) { replies.push_back(r); });
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(app->order.get().size(), 1u);
}
