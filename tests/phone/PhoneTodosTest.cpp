// The phone's to-dos: the update to-do and its skip, the badge count, the deliveries attached to
// the script's to-dos against the real state, the computer-only ones left out, reading the
// script's answer.
#include <gtest/gtest.h>

#include "PhoneWorld.hpp"
#include "BarItems.hpp"
#include "core/BarModel.hpp"
#include "phone/PhoneLink.hpp"
#include "phone/PhoneTodos.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// A fixed clock in seconds makes the skip ages below exact differences, and the to-do's "at" is
// this value times 1000.
constexpr double now = 1800000000;

TEST(PhoneTodos, TheUpdateToDo) {
    PhoneTodos::UpdateState s;
    s.now = now;
    EXPECT_FALSE(PhoneTodos::updateTodo(s)) << "nothing ready";
    s.ready = "";
    EXPECT_FALSE(PhoneTodos::updateTodo(s)) << "an empty version";
    s.ready = "42";
    auto todo = PhoneTodos::updateTodo(s);
    ASSERT_TRUE(todo);
    // The size pins the whole object: only six of the eleven keys are read by name below, so a key
    // added or dropped elsewhere shows up here.
    EXPECT_EQ(todo->objectItems()->size(), 11u);
    EXPECT_EQ(todo->stringOr("id"), "mac/update");
    EXPECT_EQ(todo->stringOr("project"), "Your computer");
    EXPECT_EQ(todo->stringOr("detail"),
              "Build 42. Tarvish restarts and your tabs come back. Anything Claude is doing right now stops.");
    EXPECT_EQ(todo->stringOr("state"), "waiting");
    EXPECT_EQ(todo->stringOr("action"), "updateApp");
    // 1800000000 s becomes 1800000000000, a whole number that a double holds exactly, so comparing
    // with EXPECT_EQ is sound.
    EXPECT_EQ(todo->numberAt("at"), std::optional<double>(now * 1000));
    s.installing = true;
    EXPECT_EQ(PhoneTodos::updateTodo(s)->stringOr("state"), "running");

    struct Row {
        const char* name;
        std::optional<std::string> skipped;
        std::optional<double> ago;
        bool shown;
    };
    // A skip hides the to-do only while its version equals the ready one and less than 86,400 s
    // have passed: at 86,399 s it is still hidden, at 86,400 s it is back. A skip of 41 says
    // nothing about 42, and a skip without a time hides nothing.
    const std::vector<Row> rows = {
        {"skipped an hour ago", "42", 3600, false},
        {"skipped 86,399 s ago", "42", 86399, false},
        {"skipped 86,400 s ago", "42", 86400, true},
        {"skipped 86,401 s ago", "42", 86401, true},
        {"another version skipped", "41", 3600, true},
        {"a skip without a time", "42", std::nullopt, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The braces fill the fields by position: ready version, installing, skipped version, time
        // of the skip, now. The table holds ages, so 3600 becomes the absolute time 1799996400,
        // and a row without an age leaves the time unset.
        PhoneTodos::UpdateState r{"42", false, row.skipped, row.ago ? std::optional<double>(now - *row.ago) : std::nullopt, now};
        EXPECT_EQ(PhoneTodos::updateTodo(r).has_value(), row.shown);
    }
}

TEST(PhoneTodos, BadgeCount) {
    // An argument left as nullopt leaves its key out of the object instead of writing a null, so
    // the calls below test missing keys.
    auto todo = [](std::optional<std::string> id, std::optional<std::string> from, std::optional<std::string> state) {
        JSONValue::Object o;
        if (id) o["id"] = JSONValue(*id);
        if (from) o["from"] = JSONValue(*from);
        if (state) o["state"] = JSONValue(*state);
        return JSONValue(o);
    };
    // Only "a" counts. "b" comes from the bar, "c" is already running, and the last is left out
    // for its id alone, since its from and state are the same as those of "a".
    EXPECT_EQ(PhoneLink::badgeCount({todo("a", "claude", "waiting"), todo("b", "bar", "waiting"),
                                      todo("c", "claude", "running"), todo("mac/update/1", "claude", "waiting")}),
              1);
    EXPECT_EQ(PhoneLink::badgeCount({todo("d", "claude", std::nullopt)}), 1) << "no state counts as waiting";
    EXPECT_EQ(PhoneLink::badgeCount({todo("e", std::nullopt, "waiting")}), 0) << "no from does not count";
    EXPECT_EQ(PhoneLink::badgeCount({todo(std::nullopt, "claude", "waiting")}), 1) << "no id counts";
}

TEST(PhoneTodos, ReadingTheScriptsAnswer) {
    struct Row {
        const char* name;
        std::string answer;
        std::size_t waiting;
        std::string history;
    };
    // One entry that is not an object empties the whole waiting list, so the valid "a" before the
    // 3 is lost too. History is passed on in whatever shape it has and is "[]" when it can't be
    // read or is absent.
    const std::vector<Row> rows = {
        {"no answer", "", 0, "[]"},
        {"not JSON", "{", 0, "[]"},
        {"not an object", "[1]", 0, "[]"},
        {"waiting of objects", R"({"waiting":[{"id":"a"},{"id":"b"}],"history":[{"x":1}]})", 2, R"([{"x":1}])"},
        {"waiting not all objects", R"({"waiting":[{"id":"a"},3]})", 0, "[]"},
        {"history of any shape", R"({"history":"odd"})", 0, R"("odd")"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto list = PhoneTodos::read(row.answer);
        EXPECT_EQ(list.waiting.size(), row.waiting);
        EXPECT_EQ(list.history.json(), row.history);
    }
}

using PhoneTodosState = PhoneWorldTest;

TEST_F(PhoneTodosState, DeliveriesAndComputerOnlyToDos) {
    ProjectDir dir;
    auto tab = open(dir.path());
    BarModel bar;
    Takeover card;
    card.id = "t-card";
    card.kind = "suggestion";
    card.items = {barItem("t-card:0", "t-card:0", R"({"type":"copy","text":")" + std::string(2000, 'k') + R"("})")};
    bar.takeover = card;
    // The card is stored under the tab's id, and the first to-do names that id as its session,
    // which ties the two together.
    table().bars.setEntry(tab->id, bar);

    // Copying the card keeps its kind, "suggestion", which the lookup at the end expects.
    Takeover local = card;
    local.id = "t-local";
    local.items = {barItem("t-local:0", "t-local:0", R"({"type":"openUrl","url":"http://localhost:3000"})")};

    const JSONValue::Array todos = {
        JSONValue::object({{"id", JSONValue("t-card:0")}, {"session", JSONValue(tab->id)}, {"from", JSONValue("claude")}}),
        JSONValue::object({{"id", JSONValue("unknown")}, {"from", JSONValue("claude")}}),
        JSONValue::object({{"id", JSONValue("mac/update")}, {"action", JSONValue("updateApp")}}),
        JSONValue::object({{"question", JSONValue("no id")}}),
    };
    auto out = PhoneTodos::delivered(todos, context());
    // Each to-do keeps its place in the output, so the checks below can compare by index.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].stringOr("category"), "TODO_OPEN");
    EXPECT_EQ(out[0].stringOr("copy").size(), 2000u) << "the whole copy text stays in the message";
    EXPECT_EQ((*out[0]["delivery"]).stringOr("tap"), "copy");
    EXPECT_EQ(out[1], todos[1]) << "no bar item found: passed on unchanged";
    EXPECT_EQ(out[2].stringOr("category"), "TODO_UPDATE");
    // Comparing the whole object also rules out further keys in the delivery.
    EXPECT_EQ(*out[2]["delivery"], JSONValue::object({{"tap", JSONValue("run")}, {"unlock", JSONValue(true)}}));
    EXPECT_EQ(out[3], todos[3]);

    // A card whose first item only runs on this computer: left out, still counted by the badge.
    bar.takeover = local;
    // The new card replaces the first one in the tab's bar. The to-do below carries the card's id,
    // "t-local", and not the item's "t-local:0".
    table().bars.setEntry(tab->id, bar);
    const JSONValue::Array mine = {JSONValue::object(
        {{"id", JSONValue("t-local")}, {"session", JSONValue(tab->id)}, {"from", JSONValue("claude")}, {"state", JSONValue("waiting")}})};
    EXPECT_TRUE(PhoneTodos::delivered(mine, context()).empty());
    EXPECT_EQ(PhoneLink::badgeCount(mine), 1);

    // Found by the card's own id or its first item's; a card with no items asks the script.
    auto byCard = PhoneTodos::todoItem("t-local", tab->id, context());
    ASSERT_TRUE(byCard);
    EXPECT_EQ(byCard->item.id, "t-local:0");
    EXPECT_EQ(byCard->kind, std::optional<std::string>("suggestion"));
    EXPECT_EQ(byCard->choices, 1);
    // The bar still holds a card with the id "t-local", so the lookup fails for want of an item,
    // not for want of a match.
    local.items.clear();
    bar.takeover = local;
    table().bars.setEntry(tab->id, bar);
    EXPECT_FALSE(PhoneTodos::todoItem("t-local", tab->id, context())) << "the stub script knows no such to-do";
}

}  // namespace
