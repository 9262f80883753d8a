// To-dos run from the phone: how each one is carried out on the computer.
#include "../app/PromptsHarness.hpp"
#include "app/AppPhoneContext.hpp"
#include "core/BarModel.hpp"
#include "phone/PhoneContext.hpp"
#include "phone/TodoRun.hpp"

namespace tarvish::test {
namespace {

class TodoRunTest : public PromptsTest {
protected:
    // The script's answer for to-do "todo-1": the session and the item.
    void setTodo(const std::string& session, const JSONValue& action, const std::string& itemId = "item-1") {
        JSONValue item = JSONValue::object({{"id", itemId}, {"key", "k"}, {"label", "Do it"}, {"icon", ""}, {"target", ""},
                                            {"action", action}, {"kind", "contextual"}, {"review", false}, {"source", "hook"}});
        JSONValue todo = JSONValue::object({{"id", "todo-1"}, {"target", JSONValue::object({{"session", session}, {"item", item}})}});
        app->engine().string("setTodo", {todo.json()});
    }
    void showTakeover(const std::string& session, const std::string& itemId) {
        BarItem item;
        item.id = itemId;
        Takeover takeover;
        takeover.id = "t-1";
        takeover.kind = "suggestion";
        takeover.items = {item};
        BarModel bar;
        bar.sessionId = session;
        bar.takeover = takeover;
        auto bars = app->bars.get();
        bars[session] = bar;
        app->bars.set(bars);
    }
};

TEST_F(TodoRunTest, HowAToDoRuns) {
    struct Row {
        const char* name;
        JSONValue action;
        bool inTakeover;
        TodoRun::Kind kind;
        std::string destination;  // of the executed action
    };
    const std::vector<Row> rows = {
        {"a command without destination", JSONValue::object({{"type", "runCommand"}, {"command", "npm test"}}), false, TodoRun::Kind::execute, "background"},
        {"a command for a new terminal", JSONValue::object({{"type", "runCommand"}, {"command", "npm test"}, {"destination", "newTerminal"}}), false, TodoRun::Kind::execute, "background"},
        {"a command for the session", JSONValue::object({{"type", "runCommand"}, {"command", "ls"}, {"destination", "session"}}), false, TodoRun::Kind::execute, "session"},
        {"a command of the takeover", JSONValue::object({{"type", "runCommand"}, {"command", "npm test"}}), true, TodoRun::Kind::runNow, ""},
        {"a page to open", JSONValue::object({{"type", "openUrl"}, {"url", "https://example.com"}}), false, TodoRun::Kind::activate, ""},
        {"a page of the takeover", JSONValue::object({{"type", "openUrl"}, {"url", "https://example.com"}}), true, TodoRun::Kind::activate, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = open();
        setTodo(s->id, row.action);
        if (row.inTakeover) showTakeover(s->id, "item-1");
        auto run = TodoRun::plan(*appPhoneContext(app), "todo-1");
        ASSERT_TRUE(run);
        EXPECT_EQ(run->session, s->id);
        EXPECT_EQ(run->kind, row.kind);
        EXPECT_EQ(run->takeover.has_value(), row.inTakeover);
        if (row.kind == TodoRun::Kind::execute) {
            EXPECT_EQ(run->action.stringOr("destination"), row.destination);
        }
        TodoRun::run(*appPhoneContext(app), "todo-1");  // reaches the bar controller without failing
    }
    EXPECT_FALSE(TodoRun::plan(*appPhoneContext(app), "unknown"));
    TodoRun::run(*appPhoneContext(app), "unknown");
}

TEST_F(TodoRunTest, AnItemOfAnotherTakeoverIsNotRunInIt) {
    auto s = open();
    setTodo(s->id, JSONValue::object({{"type", "runCommand"}, {"command", "make"}}));
    showTakeover(s->id, "another-item");
    auto run = TodoRun::plan(*appPhoneContext(app), "todo-1");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->kind, TodoRun::Kind::execute);
    EXPECT_FALSE(run->takeover);
}

}  // namespace
}  // namespace tarvish::test
