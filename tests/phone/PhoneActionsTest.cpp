// What a tap on the phone does on the computer's bar, against the real state and its stub
// core script.
#include <gtest/gtest.h>

#include "PhoneWorld.hpp"
#include "core/KnownProjects.hpp"
#include "core/BarModel.hpp"
#include "phone/PhoneMessages.hpp"
#include "platform/Clipboard.hpp"
#include "sessions/SessionUI.hpp"

using namespace tarvish;
using namespace tarvish::test;

using PhoneActionsTest = PhoneWorldTest;

TEST_F(PhoneActionsTest, ClicksAnswersAndDismissals) {
    ProjectDir dir;
    auto tab = open(dir.path());
    terminalOf(*tab).windowed = true;
    auto ui = table().ui(tab->id);
    ASSERT_TRUE(ui);
    auto messages = phoneMessages(contextOf());

    BarItem button;
    button.id = "b1";
    button.label = "Type x";
    button.action = JSONValue::object({{"type", "sendKeys"}, {"keys", "x"}});
    BarModel bar;
    bar.pinned.push_back(button);
    table().bars.setEntry(tab->id, bar);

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
    world->projects.remember(dir.path());
    ASSERT_EQ(world->projects.list(), std::vector<std::string>{dir.path()});
    auto messages = phoneMessages(contextOf());
    for (const std::string path : {dir.path() + "/", std::string("/nowhere")}) {
        std::vector<JSONValue> replies;
        messages->act("startProject", "", JSONValue::object({{"path", JSONValue(path)}}), [&](JSONValue r) { replies.push_back(r); });
        ASSERT_EQ(replies.size(), 1u) << path;
        EXPECT_EQ(replies[0].stringOr("message"), "That project isn't on your computer's list.");
    }
    std::vector<JSONValue> replies;
    messages->act("startProject", "", JSONValue::object({{"path", JSONValue(dir.path())}}), [&](JSONValue r) { replies.push_back(r); });
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(table().order.get().size(), 1u);
}

// A key typed on the phone for the bar's key question (held back here) is saved through the tab
// and answered "valueSaved"; a question that has gone says so; an incomplete message, and a guest
// provider without an API of its own, are not answered.
TEST_F(PhoneActionsTest, KeysTypedOnThePhone) {
    ProjectDir dir;
    auto tab = open(dir.path());
    auto messages = phoneMessages(contextOf());
    auto item = BarItem::decode(std::string_view(
        R"({"id":"i1","key":"env:K","label":"Save","icon":"key","target":"","kind":"env","review":false,"source":"hook",)"
        R"("action":{"type":"envValue","name":"PHONE_TEST_KEY","destination":{"kind":"dotenv","file":".env.local"}}})"));
    ASSERT_TRUE(item);
    Takeover takeover;
    takeover.id = "tk";
    takeover.kind = "env";
    takeover.question = "Paste your PHONE_TEST_KEY";
    takeover.cta = "Save";
    takeover.items = {*item};
    BarModel bar;
    bar.heldTakeover = takeover;
    bar.heldTakeovers = 1;
    table().bars.setEntry(tab->id, bar);

    struct Row {
        const char* name;
        std::string kind;
        JSONValue message;
        std::optional<std::string> answer;  // the reply's JSON; none: no reply
    } rows[] = {
        {"the held question's key", "keyValue", JSONValue::object({{"item", "i1"}, {"value", "sk-phone-1"}}),
         R"({"session":")" + tab->id + R"(","t":"valueSaved"})"},
        {"a question that has gone", "keyValue", JSONValue::object({{"item", "i9"}, {"value", "x"}}),
         R"({"error":"That question has gone from your computer.","session":")" + tab->id + R"(","t":"valueSaved"})"},
        {"no value", "keyValue", JSONValue::object({{"item", "i1"}}), std::nullopt},
        {"a Claude guest has no key", "saveKey", JSONValue::object({{"provider", "claude"}, {"key", "k"}}), std::nullopt},
        {"an unknown provider", "saveKey", JSONValue::object({{"provider", "nobody"}, {"key", "k"}}), std::nullopt},
        {"no key", "saveKey", JSONValue::object({{"provider", "chatgpt"}}), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<JSONValue> replies;
        messages->act(row.kind, tab->id, row.message, [&](JSONValue r) { replies.push_back(r); });
        if (row.answer) {
            ASSERT_TRUE(MainQueue::runUntil([&] { return !replies.empty(); }, 10));
            EXPECT_EQ(replies.front().json(), *row.answer);
        } else {
            MainQueue::advance(0.5);
            EXPECT_TRUE(replies.empty());
        }
    }
}

// Taps on a card's items and on the bar's shortcuts: the second item of a card, and any item of a
// card of several answers, runs here; a copy the phone made is not made again here (one not made
// there is); a page the phone can reach goes to it.
TEST_F(PhoneActionsTest, CardItemsAndShortcuts) {
    useShippedScript();  // it resolves what runs here
    ProjectDir dir;
    auto tab = open(dir.path());
    terminalOf(*tab).windowed = true;
    auto messages = phoneMessages(contextOf());
    std::string copied;
    Clipboard::install({[&](const std::string& text) { copied = text; }, {}});
    auto item = [](const std::string& id, JSONValue action) {
        BarItem i;
        i.id = id;
        i.label = id;
        i.action = std::move(action);
        return i;
    };
    const BarItem keysA = item("a", JSONValue::object({{"type", "sendKeys"}, {"keys", "a"}}));
    const BarItem keysB = item("b", JSONValue::object({{"type", "sendKeys"}, {"keys", "b"}}));
    const BarItem copy = item("c", JSONValue::object({{"type", "copy"}, {"text", "copied text"}}));
    const BarItem page = item("v", JSONValue::object({{"type", "openUrl"}, {"url", "https://example.com/doc"}}));
    const std::string pageFile = R"({"id":"v","pushed":true,"t":"file","url":"https://example.com/doc"})";
    struct Row {
        const char* name;
        std::vector<BarItem> card;  // the takeover's items; none: the items are shortcuts
        std::string tapped;
        std::optional<bool> copiedThere;
        std::string typed;      // what reached the terminal
        std::string clipboard;  // what was copied here
        std::string reply;      // the answer's JSON; "" when none
    } rows[] = {
        {"the second item of a card", {keysA, keysB}, "b", std::nullopt, "b", "", ""},
        {"the first of two answers", {keysA, keysB}, "a", std::nullopt, "a", "", ""},
        {"a card's copy made on the phone", {copy}, "c", true, "", "", ""},
        {"a card's copy not made there", {copy}, "c", false, "", "copied text", ""},
        {"a card's page", {page}, "v", std::nullopt, "", "", pageFile},
        {"a shortcut's copy made on the phone", {}, "c", true, "", "", ""},
        {"a shortcut's copy not made there", {}, "c", std::nullopt, "", "copied text", ""},
        {"a shortcut's page", {}, "v", std::nullopt, "", "", pageFile},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BarModel bar;
        if (row.card.empty()) {
            bar.pinned = {copy, page};
        } else {
            Takeover card;
            card.id = "card";
            card.kind = "suggestion";
            card.items = row.card;
            bar.takeover = card;
        }
        table().bars.setEntry(tab->id, bar);
        terminalOf(*tab).sent.clear();
        copied.clear();
        JSONValue::Object message{{"item", JSONValue(row.tapped)}};
        if (row.copiedThere) message["copied"] = JSONValue(*row.copiedThere);
        std::vector<std::string> replies;
        messages->act("click", tab->id, JSONValue(message), [&](JSONValue r) { replies.push_back(r.json()); });
        MainQueue::advance(0.5);
        EXPECT_EQ(terminalOf(*tab).sent, row.typed);
        EXPECT_EQ(copied, row.clipboard);
        EXPECT_EQ(replies, row.reply.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.reply});
    }
    Clipboard::install({});
}
