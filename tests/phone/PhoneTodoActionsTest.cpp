// What the phone asks of a to-do, carried out against the real state over the shipped core
// script: a tap runs the to-do here or counts a copy the phone made, a key typed for it is saved
// through its tab, a dismissed one leaves the list, and a page or file shown on the phone counts
// as seen only once its message went.
#include <gtest/gtest.h>

#include <algorithm>

#include "PhoneWorld.hpp"
#include "PhoneLinkFixture.hpp"
#include "core/BarModel.hpp"
#include "core/Updates.hpp"
#include "phone/PhoneMessages.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class PhoneTodoActions : public PhoneWorldTest {
protected:
    void SetUp() override {
        PhoneWorldTest::SetUp();
        useShippedScript();
        messages = phoneMessages(contextOf());
    }

    // A to-do Claude suggests in the tab: its id.
    std::string suggest(const Session& tab, const JSONValue& action) {
        auto reply = JSONValue::parse(engine().suggest(tab.id, JSONValue::object({{"action", action}}).json()));
        MainQueue::drain();
        return reply ? reply->stringOr("id") : "";
    }

    // "waiting" while the to-do is listed, else how it ended ("done", "cancelled"); "" when
    // the script knows nothing of it.
    std::string stateOf(const std::string& id) {
        auto todos = JSONValue::parse(engine().todos()).value_or(JSONValue());
        for (const char* list : {"waiting", "history"})
            if (auto items = todos[list]; items && items->arrayItems())
                for (const auto& todo : *items->arrayItems())
                    if (todo.stringOr("id") == id) return list == std::string("waiting") ? "waiting" : todo.stringOr("state");
        return "";
    }

    // What the phone was answered; `goes` says whether each answer reached it.
    std::vector<JSONValue> ask(const std::string& kind, const JSONValue& message, bool goes = true) {
        std::vector<JSONValue> replies;
        messages->act(kind, message.stringOr("session"), message, [&replies, goes](JSONValue r) {
            replies.push_back(r);
            return goes;
        });
        MainQueue::advance(0.5);
        return replies;
    }

    std::shared_ptr<PhoneMessages> messages;
};

}  // namespace

TEST_F(PhoneTodoActions, TapsAndDismissals) {
    ProjectDir dir;
    const JSONValue line = JSONValue::object({{"type", "sendText"}, {"text", "echo from the phone"}});
    const JSONValue copy = JSONValue::object({{"type", "copy"}, {"text", "the text to copy"}});
    struct Row {
        const char* name;
        JSONValue action;
        std::string kind;
        std::optional<bool> copied;
        std::string typed;  // what reached the tab's terminal
        std::string state;  // the to-do's afterwards
    } rows[] = {
        {"a tap runs it here", line, "todo", std::nullopt, "echo from the phone", "done"},
        {"copied said of a line to type still runs it", line, "todo", true, "echo from the phone", "done"},
        {"a copy made on the phone counts it done", copy, "todo", true, "", "done"},
        {"dismissed", line, "todoCancel", std::nullopt, "", "cancelled"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto tab = open(dir.path());
        terminalOf(*tab).windowed = true;
        const std::string id = suggest(*tab, row.action);
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(stateOf(id), "waiting");
        terminalOf(*tab).sent.clear();
        JSONValue::Object message{{"id", JSONValue(id)}, {"session", JSONValue(tab->id)}};
        if (row.copied) message["copied"] = JSONValue(*row.copied);
        EXPECT_TRUE(ask(row.kind, JSONValue(message)).empty()) << "no answer";
        EXPECT_NE(terminalOf(*tab).sent.find(row.typed), std::string::npos) << terminalOf(*tab).sent;
        if (row.typed.empty()) EXPECT_EQ(terminalOf(*tab).sent, "");
        EXPECT_EQ(stateOf(id), row.state);
        close(*tab);
    }
    // Ids the script does not know, or that are not text, change nothing.
    for (const auto& kind : {"todo", "todoCancel"}) {
        EXPECT_TRUE(ask(kind, JSONValue::object({{"id", JSONValue("nope")}})).empty());
        EXPECT_TRUE(ask(kind, JSONValue::object({{"id", JSONValue(7)}})).empty());
    }
}

// A key typed on the phone for a to-do: saved into the project's file through its tab and
// answered under the to-do's id; a to-do that has gone, or a message without a value or an id,
// is answered with why.
TEST_F(PhoneTodoActions, KeysTypedForAToDo) {
    ProjectDir dir;
    auto tab = open(dir.path());
    const std::string id = suggest(*tab, JSONValue::object({{"type", "envValue"},
                                                            {"name", "PHONE_TODO_KEY"},
                                                            {"destination", JSONValue::object({{"kind", "dotenv"}, {"file", ".env.local"}})}}));
    ASSERT_FALSE(id.empty());
    const std::string gone = "That to-do has gone from your computer.";
    struct Row {
        const char* name;
        JSONValue message;
        std::string answer;
    } rows[] = {
        {"no value", JSONValue::object({{"id", JSONValue(id)}}),
         R"({"error":")" + gone + R"(","t":"valueSaved","todo":")" + id + R"("})"},
        {"no id", JSONValue::object({{"value", JSONValue("x")}}), R"({"error":")" + gone + R"(","t":"valueSaved","todo":""})"},
        {"an unknown to-do", JSONValue::object({{"id", JSONValue("nope")}, {"value", JSONValue("x")}}),
         R"({"error":")" + gone + R"(","t":"valueSaved","todo":"nope"})"},
        {"the to-do's key", JSONValue::object({{"id", JSONValue(id)}, {"value", JSONValue("sk-phone-todo")}}),
         R"({"t":"valueSaved","todo":")" + id + R"("})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<JSONValue> replies;
        messages->act("todoValue", "", row.message, [&](JSONValue r) { replies.push_back(r); });
        ASSERT_TRUE(MainQueue::runUntil([&] { return !replies.empty(); }, 10));
        EXPECT_EQ(replies.front().json(), row.answer);
    }
    EXPECT_NE(readFile(dir / ".env.local").find("PHONE_TODO_KEY=sk-phone-todo"), std::string::npos);
}

// A page the phone shows: counted as seen (and the card done) only when its message reached the
// phone; one that could not go stays waiting here.
TEST_F(PhoneTodoActions, SeenOnlyOnceItWent) {
    ProjectDir dir;
    auto tab = open(dir.path());
    struct Row {
        const char* name;
        std::string kind;
        bool goes;
        std::string state;  // the to-do's afterwards
        std::string why;    // what the script heard
    } rows[] = {
        {"a file that could not go", "todoFile", false, "waiting", ""},
        {"a file that went", "todoFile", true, "waiting", "viewed on your phone"},
        {"the card's page that could not go", "click", false, "waiting", ""},
        {"the card's page that went", "click", true, "done", "viewed on your phone"},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A page of its own each time: the script turns away a card it has seen finished.
        const std::string name = "report-" + std::to_string(++n) + ".html";
        writeFile(dir / name, "<p>done</p>");
        const std::string id = suggest(*tab, JSONValue::object({{"type", "openFile"}, {"path", dir / name}}));
        ASSERT_FALSE(id.empty());
        auto bar = table().bars.get().at(tab->id);
        ASSERT_TRUE(bar.takeover);
        ASSERT_EQ(bar.takeover->id, id);
        JSONValue message = row.kind == "click"
                                ? JSONValue::object({{"session", JSONValue(tab->id)}, {"item", JSONValue(bar.takeover->items[0].id)}})
                                : JSONValue::object({{"id", JSONValue(id)}});
        auto replies = ask(row.kind, message, row.goes);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].stringOr("t"), "file");
        EXPECT_EQ(replies[0].stringOr("name"), name);
        EXPECT_EQ(stateOf(id), row.state);
        EXPECT_EQ(JSONValue::parse(engine().lastAsk(tab->id)).value_or(JSONValue()).stringOr("why"), row.why);
        if (stateOf(id) == "waiting") engine().dismissTodo(id);
        MainQueue::drain();
    }
}

// A tap on the update to-do installs the ready build, whatever "copied" says.
TEST_F(PhoneTodoActions, TheUpdateToDoInstalls) {
    auto& updates = Updates::shared();
    for (std::optional<bool> copied : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
        SCOPED_TRACE(copied ? (*copied ? "copied" : "not copied") : "no copied");
        updates.reset();
        int installs = 0;
        updates.updateReady("42", [&installs] { ++installs; });
        JSONValue::Object message{{"id", JSONValue("mac/update")}};
        if (copied) message["copied"] = JSONValue(*copied);
        EXPECT_TRUE(ask("todo", JSONValue(message)).empty());
        EXPECT_EQ(installs, 1);
        EXPECT_TRUE(updates.installing.get());
    }
    updates.reset();
    Defaults::shared().remove(Updates::askedAtKey);
}

// A card's file that a local phone is sent whole is too long sealed for the relay: the phone away
// is told its size and the card stays waiting here; the local phone's view counts it done.
TEST_F(PhoneTodoActions, AFileTooLongForTheRelayStaysWaiting) {
    ProjectDir dir;
    writeFile(dir / "big.html", std::string(300000, 'b'));
    auto tab = open(dir.path());
    LinkRig rig(messages);
    rig.start();
    auto* relay = rig.link->relay();
    ASSERT_NE(relay, nullptr);
    const std::string id = suggest(*tab, JSONValue::object({{"type", "openFile"}, {"path", dir / "big.html"}}));
    ASSERT_FALSE(id.empty());
    const std::string item = table().bars.get().at(tab->id).takeover->items.at(0).id;
    const JSONValue tap = msg("click", {{"session", JSONValue(tab->id)}, {"item", JSONValue(item)}});

    // Through the relay: the phone's tap arrives with a pull, the answer leaves with a post.
    rig.http.answer(200, JSONValue::object({{"last", JSONValue("1")}, {"frames", JSONValue(JSONValue::Array{JSONValue(rig.seal(tap))})}}).json());
    auto post = std::find_if(rig.http.calls.begin(), rig.http.calls.end(),
                             [](const FakeHttp::Call& c) { return c.exchange.url.find("/api/relay/send") != std::string::npos; });
    ASSERT_NE(post, rig.http.calls.end());
    auto body = JSONValue::parse(post->exchange.body.value_or("")).value_or(JSONValue());
    ASSERT_TRUE(body["frames"] && body["frames"]->arrayItems() && body["frames"]->arrayItems()->size() == 1);
    auto answer = rig.message(body["frames"]->arrayItems()->at(0).string().value_or(""));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->json(), msg("file", {{"id", JSONValue(item)}, {"pushed", JSONValue(true)},
                                           {"error", JSONValue("Too big to send to your phone (300 KB).")}})
                                  .json());
    EXPECT_EQ(stateOf(id), "waiting");

    // A local phone gets the whole file, and the card is done.
    auto local = rig.host->connect();
    local->arrive(rig.seal(tap));
    ASSERT_EQ(local->sent.size(), 1u);
    auto whole = rig.message(local->sent[0]);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->stringOr("name"), "big.html");
    EXPECT_FALSE((*whole)["error"]);
    EXPECT_EQ(stateOf(id), "done");
}

// The phones hear of a change of the bars or of the update state at once (the update to-do
// comes and goes with it).
TEST_F(PhoneTodoActions, TheWatchesSeeTheUpdateState) {
    auto& updates = Updates::shared();
    updates.reset();
    int changes = 0;
    auto watches = messages->watch([&changes] { ++changes; });
    struct Row {
        const char* name;
        std::function<void()> change;
        int changes;
    } rows[] = {
        {"an update ready", [&] { updates.readyVersion.set(std::string("42")); }, 1},
        {"the same again", [&] { updates.readyVersion.set(std::string("42")); }, 1},
        {"installing", [&] { updates.installing.set(true); }, 2},
        {"a bar", [&] { table().bars.setEntry("s", BarModel{}); }, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.change();
        EXPECT_EQ(changes, row.changes);
    }
    for (auto& w : watches) w.disconnect();
    updates.reset();
}
