// Every operation of CoreEngine against a missing script, a script whose every function throws,
// and a script that answers the wrong shape: each must give its documented fallback. A
// recording script checks the exact arguments the operations pass.
#include <gtest/gtest.h>

#include <functional>

#include "../TestSupport.hpp"
#include "core/CoreEngine.hpp"

using namespace tarvish;

namespace {

// A script whose every function throws (the version property too).
constexpr const char* throwingScript = R"(
globalThis.Tarvish = new Proxy({}, { get(t, name) { return () => { throw new Error("boom " + String(name)); }; } });
)";

// A script whose every function answers a JSON object of no known shape.
constexpr const char* wrongShapeScript = R"(
globalThis.Tarvish = new Proxy({}, { get(t, name) { return () => '{"unexpected":[1,"two"]}'; } });
)";

// Records every call; answers come from `answers` (set by calling setAnswer).
constexpr const char* recordingScript = R"(
const calls = [];
const answers = {};
globalThis.Tarvish = new Proxy({}, { get(t, name) {
  if (name === "__calls") return () => { const c = JSON.stringify(calls); calls.length = 0; return c; };
  if (name === "__answer") return (n, a) => { answers[n] = a; return ""; };
  return (...args) => {
    calls.push({ name, args: args.map(a => a === null ? { null: true } : { [typeof a]: a }) });
    return answers[name] === undefined ? "" : answers[name];
  };
} });
)";

// One engine for each kind of bad script. The folder is declared before the engines, so it is
// destroyed after them. Standard error is captured while they load, which keeps expected
// complaints out of the test output.
struct Engines {
    test::TempDir dir;
    std::unique_ptr<CoreEngine> missing, throwing, wrongShape;
    Engines() {
        test::writeFile(dir / "throwing.js", throwingScript);
        test::writeFile(dir / "wrong.js", wrongShapeScript);
        testing::internal::CaptureStderr();
        // Nothing writes absent.js, and that is what makes this the engine with a missing script.
        missing = std::make_unique<CoreEngine>(dir / "absent.js");
        throwing = std::make_unique<CoreEngine>(dir / "throwing.js");
        wrongShape = std::make_unique<CoreEngine>(dir / "wrong.js");
        testing::internal::GetCapturedStderr();
    }
};

// One filled-in item shared by the tests below. Its label, action and JSON text turn up again in
// the expected values, so those are built from the item instead of being written out a second
// time.
BarItem sampleItem() {
    BarItem item;
    item.id = "c:1";
    item.key = "open";
    item.label = "Open localhost:3000";
    item.icon = "link";
    item.target = "http://localhost:3000";
    item.action = JSONValue::object({{"type", "openURL"}, {"url", "http://localhost:3000"}});
    item.kind = "contextual";
    item.source = "hook";
    return item;
}

}  // namespace

// Each row calls one operation and judges the answer itself, because the fallback differs by
// return type: an empty list, no value, an empty object, null, or the input handed back. The same
// row runs on all three engines, with `wrong` telling it which of two outcomes to expect.
TEST(CoreEngineCalls, EveryOperationFallsBackOnAMissingThrowingOrWrongScript) {
    const BarItem item = sampleItem();
    const JSONValue buttons = JSONValue::array({JSONValue::object({{"id", "b1"}})});
    struct Row {
        const char* name;
        // True when the operation gave its fallback. `wrong` is set for the wrong-shape script,
        // whose answer a plain-text operation passes on unchanged.
        std::function<bool(CoreEngine&, bool wrong)> fallsBack;
    };
    const std::string wrongText = R"({"unexpected":[1,"two"]})";
    // Plain-text operations do not look inside the answer. With a missing or throwing script they
    // give the word "undefined"; with the wrong-shape script they give its JSON text unchanged, so
    // the expected value depends on `wrong`.
    auto text = [wrongText](const std::string& got, bool wrong) {
        return wrong ? got == wrongText : got == "undefined";
    };
    // Where a row ignores its bool, the wrong shape must give the same fallback as no script: an
    // object where a list is expected reads as an empty list. Rows that return a whole JSON value,
    // such as prepareBatch, let the odd object through and fall back only when there is no answer.
    // resolve, actionPage and sessionButtonsAfterHook fall back on what the caller passed in, so
    // the item's action, its label and the buttons stay usable.
    const std::vector<Row> rows = {
        {"bar", [](CoreEngine& e, bool) { return e.bar("tab") == BarModel::empty(); }},
        {"newActionItem", [](CoreEngine& e, bool) { return !e.newActionItem(); }},
        {"secretSetupItem", [](CoreEngine& e, bool) { return !e.secretSetupItem("stripe", "STRIPE_KEY"); }},
        {"presetItems", [](CoreEngine& e, bool) { return e.presetItems("git", JSONValue::object()).empty(); }},
        {"resolve", [&item](CoreEngine& e, bool) {
             auto r = e.resolve(item, {{"a", "b"}});
             return r.action == item.action && r.missing.empty();
         }},
        {"actionPage", [&item](CoreEngine& e, bool) {
             return e.actionPage(item, std::nullopt, std::nullopt) ==
                    CoreEngine::Page{item.label, "OK", true, false, false};
         }},
        {"toolSecrets", [](CoreEngine& e, bool) { return e.toolSecrets("stripe").empty(); }},
        {"todoAction", [](CoreEngine& e, bool) { return !e.todoAction("t:1"); }},
        {"todos", [&](CoreEngine& e, bool w) { return text(e.todos(), w); }},
        {"lastAsk", [&](CoreEngine& e, bool w) { return text(e.lastAsk("tab"), w); }},
        {"stepAction", [&](CoreEngine& e, bool w) { return text(e.stepAction("open", "{}"), w); }},
        {"suggest", [&](CoreEngine& e, bool w) { return text(e.suggest("tab", "{}"), w); }},
        {"sessionButtonsAfterHook", [&buttons](CoreEngine& e, bool) {
             return e.sessionButtonsAfterHook(*buttons.arrayItems(), JSONValue::object()) == *buttons.arrayItems();
         }},
        {"transcriptFeed", [](CoreEngine& e, bool) { return e.transcriptFeed("tab", "{}").empty(); }},
        {"escapeTerminalPaths", [&](CoreEngine& e, bool w) { return text(e.escapeTerminalPaths({"/a b"}), w); }},
        {"upsertDotenv", [&](CoreEngine& e, bool w) { return text(e.upsertDotenv(std::nullopt, "K", "v"), w); }},
        {"isHumanPrompt", [](CoreEngine& e, bool) { return !e.isHumanPrompt("hello"); }},
        {"prepareProposal", [](CoreEngine& e, bool w) {
             auto v = e.prepareProposal("{}", std::nullopt, "tab", JSONValue::array({}));
             if (w) return v == *JSONValue::parse(R"({"unexpected":[1,"two"]})");  // a value reading
             return v == *JSONValue::parse(R"({"ok":false,"errors":["internal error"]})");
         }},
        {"prepareBatch", [](CoreEngine& e, bool w) {
             auto v = e.prepareBatch("{}", "tab", std::nullopt, JSONValue::array({}));
             return w ? v.isObject() : v.isNull();
         }},
        {"tools", [](CoreEngine& e, bool) { return e.tools().empty(); }},
        {"detectTools", [](CoreEngine& e, bool) { return e.detectTools({"git"}, {{"/p", {"package.json"}}}).empty(); }},
        {"presets", [](CoreEngine& e, bool) { return e.presets("git", JSONValue::object()).empty(); }},
        {"parseButtons", [](CoreEngine& e, bool) { return e.parseButtons("[]").empty(); }},
        {"mergeButtons", [](CoreEngine& e, bool) { return e.mergeButtons({}, {}, {}).empty(); }},
        {"resolveMoments", [](CoreEngine& e, bool) { return e.resolveMoments({}, {}).empty(); }},
        {"recentProjects", [](CoreEngine& e, bool) { return e.recentProjects("", 50).empty(); }},
        {"parseConfig", [](CoreEngine& e, bool w) {
             auto v = e.parseConfig("{}");
             return w ? v.isObject() : v == JSONValue(JSONValue::Object{});
         }},
        {"loadCatalog", [](CoreEngine& e, bool w) { return w ? e.loadCatalog("{}").isObject() : e.loadCatalog("{}").isNull(); }},
        {"templateCards", [&](CoreEngine& e, bool w) { return text(e.templateCards("1.0"), w); }},
        {"contextFiles", [](CoreEngine& e, bool) { return e.contextFiles().empty(); }},
        {"serviceURLs", [](CoreEngine& e, bool) { return e.serviceURLs().empty(); }},
        {"debug", [&](CoreEngine& e, bool w) { return text(e.debug("tab"), w); }},
        {"usageDrain", [](CoreEngine& e, bool) { return e.usageDrain().empty(); }},
    };
    // The engines are built once and used by every row, so a failed call must leave its engine
    // able to take the next one.
    Engines engines;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Capturing starts anew for each row, so the log checked below belongs to this operation
        // alone. It covers the three engines together: the prefix has to appear at least once,
        // whichever of them wrote it.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(row.fallsBack(*engines.missing, false)) << "missing script";
        EXPECT_TRUE(row.fallsBack(*engines.throwing, false)) << "throwing script";
        EXPECT_TRUE(row.fallsBack(*engines.wrongShape, true)) << "wrong-shape script";
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Tarvish core JS error: "), std::string::npos);
    }
    // The operations whose answer is not read must simply not fail.
    testing::internal::CaptureStderr();
    // These calls return nothing that is checked here. The loop passes if each one comes back on
    // each engine without crashing or throwing.
    for (CoreEngine* e : {engines.missing.get(), engines.throwing.get(), engines.wrongShape.get()}) {
        e->openSession("tab", "/p");
        e->hook("tab", JSONValue::object({{"hook_event_name", "Stop"}}));
        e->screen("tab", {"row"});
        e->usageRecord("action_clicked", "global.speak");
        e->markAsk("t:1", "done", "");
        e->completed("c:1");
        e->dismissTodo("t:1");
    }
    testing::internal::GetCapturedStderr();
    // The version follows the plain-text rule as well: without a script it reads as the word
    // "undefined", not as an empty string.
    EXPECT_EQ(engines.missing->version(), "undefined");
}

// googletest builds a new fixture for each test, so the call log and the prepared answers start
// empty every time. A test sets an answer if it needs one, runs an operation on engine_, then
// reads back what the script received.
class RecordedCalls : public testing::Test {
protected:
    void SetUp() override {
        test::writeFile(dir_ / "rec.js", recordingScript);
        engine_ = std::make_unique<CoreEngine>(dir_ / "rec.js");
    }
    // The one call made since the last look, as {name, args:[{type: value}]}.
    JSONValue lastCall() {
        // Asking for __calls also empties the script's log, so a call can be looked at only once.
        // The request itself is not recorded, and neither is __answer, so the count covers just
        // the operations under test.
        auto calls = JSONValue::parse(engine_->string("__calls"));
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one. The line below therefore has to cope with an unreadable or empty log,
        // and gives a default JSONValue for it.
        EXPECT_TRUE(calls && calls->isArray() && calls->arrayItems()->size() == 1) << (calls ? calls->json() : "");
        return calls && calls->isArray() && !calls->arrayItems()->empty() ? calls->arrayItems()->back() : JSONValue();
    }
    // Each argument arrives wrapped in its JavaScript type: the text "tab" as {"string":"tab"}, 50
    // as {"number":50}, and null as {"null":true}. This tells the number 50 from the text "50".
    // Like lastCall, it uses up the log.
    JSONValue args() { return lastCall()["args"].value_or(JSONValue()); }
    // The text is what the named function returns from now on, until another answer replaces it. A
    // function with no answer set returns the empty string.
    void answer(const std::string& name, const std::string& text) { engine_->string("__answer", {name, text}); }

    test::TempDir dir_;
    std::unique_ptr<CoreEngine> engine_;
};

TEST_F(RecordedCalls, ArgumentsAreEncodedAsEachOperationPromises) {
    auto s = [](const char* t) { return JSONValue::object({{"string", t}}); };
    struct Row {
        const char* name;
        std::function<void(CoreEngine&)> call;
        JSONValue expected;
    };
    BarItem item = sampleItem();
    Takeover card{"t:1", "suggestion", "Title", "", "Run it?", "Run", {item}, std::nullopt};
    // Structured arguments reach the script as JSON text and are compared as strings, so key order
    // and spacing count. The rows also pin down how absence is written: prepareProposal sends an
    // explicit null for a missing claudeSessionId, while actionPage leaves an absent destination
    // out and gives "{}". An empty destination is kept as "", but an empty key name is dropped.
    const std::vector<Row> rows = {
        {"bar of an absent session passes the empty text", [](CoreEngine& e) { e.bar(""); }, JSONValue::array({s("")})},
        {"usageRecord", [](CoreEngine& e) { e.usageRecord("action_clicked", "global.speak"); },
         JSONValue::array({s("action_clicked"), s(R"({"k":"global.speak","src":"global"})")})},
        {"usageClicked outside a takeover", [&item](CoreEngine& e) { e.usageClicked(item, nullptr); },
         JSONValue::array({JSONValue::object({{"string", item.json()}}), s("")})},
        {"usageClicked on a takeover", [&](CoreEngine& e) { e.usageClicked(item, &card); },
         JSONValue::array({JSONValue::object({{"string", item.json()}}), JSONValue::object({{"string", card.json()}})})},
        {"usageSeen with nothing visible", [](CoreEngine& e) { e.usageSeen("tab", {}); }, JSONValue::array({s("tab"), s("[]")})},
        {"usageProposalSingle without errors",
         [](CoreEngine& e) { e.usageProposalSingle("proposal_skipped", JSONValue::object({{"id", "b"}}), "claude", std::nullopt); },
         JSONValue::array({s("proposal_skipped"), s(R"({"id":"b"})"), s("claude"), s("")})},
        {"actionPage with an empty destination and key name",
         [&item](CoreEngine& e) { e.actionPage(item, std::string(), std::string()); },
         JSONValue::array({JSONValue::object({{"string", item.json()}}), s(R"({"destination":""})")})},
        {"actionPage with neither", [&item](CoreEngine& e) { e.actionPage(item, std::nullopt, std::nullopt); },
         JSONValue::array({JSONValue::object({{"string", item.json()}}), s("{}")})},
        {"upsertDotenv for a missing file passes null",
         [](CoreEngine& e) { e.upsertDotenv(std::nullopt, "API_KEY", "v"); },
         JSONValue::array({JSONValue::object({{"null", true}}), s("API_KEY"), s("v")})},
        {"prepareProposal options", [](CoreEngine& e) { e.prepareProposal("raw", std::nullopt, "tab", JSONValue::array({"git"})); },
         JSONValue::array({s("raw"), s(R"({"claudeSessionId":null,"installed":["git"],"txSession":"tab"})")})},
        {"recentProjects passes a number", [](CoreEngine& e) { e.recentProjects("h", 50); },
         JSONValue::array({s("h"), JSONValue::object({{"number", 50}})})},
        {"setBusy passes a boolean", [](CoreEngine& e) { e.setBusy(true); }, JSONValue::array({JSONValue::object({{"boolean", true}})})},
        {"screen passes the rows as a JSON array", [](CoreEngine& e) { e.screen("tab", {"a \"b\"", "✻ Working"}); },
         JSONValue::array({s("tab"), s(R"(["a \"b\"","✻ Working"])")})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // What the operation returns is ignored; with no answer set, the script gives it an empty
        // string. Only the recorded arguments matter in this test.
        row.call(*engine_);
        EXPECT_EQ(args(), row.expected) << args().json();
    }
}

TEST_F(RecordedCalls, ReadingsTakeOnlyWhatTheyPromise) {
    // The list mixes names with a number and a null. Only the strings may come through, in their
    // order, and the odd entries must not spoil the rest.
    answer("toolSecrets", R"(["A_KEY", 3, "B_TOKEN", null])");
    EXPECT_EQ(engine_->toolSecrets("x"), (std::vector<std::string>{"A_KEY", "B_TOKEN"}));
    // Called for its side effects: it checks that the reading took exactly one call to the script,
    // and it clears the log for the next step.
    lastCall();

    // The answer has no action, and one of its missing entries is a number. The reading keeps the
    // item's own action and takes just "folder".
    answer("resolve", R"({"missing":["folder", 2]})");
    BarItem item = sampleItem();
    auto r = engine_->resolve(item, {});
    EXPECT_EQ(r.action, item.action) << "no action in the answer: the item's own";
    EXPECT_EQ(r.missing, std::vector<std::string>{"folder"});
    lastCall();

    answer("resolve", R"({"action":{"type":"sendText","text":"hi"},"missing":[]})");
    EXPECT_EQ(engine_->resolve(item, {{"description", "hi"}}).action, *JSONValue::parse(R"({"type":"sendText","text":"hi"})"));
    // The second argument is the map of filled-in values, sent as JSON text. Reading it here also
    // clears the log, so this step needs no lastCall.
    EXPECT_EQ(args().arrayItems()->at(1), JSONValue::object({{"string", R"({"description":"hi"})"}}));

    answer("screen", "");
    // The bytes ff and fe cannot occur in UTF-8, so this row has no valid JSON text.
    engine_->screen("tab", {std::string("\xff\xfe broken")});
    // The log is read directly because lastCall insists on exactly one call, and here there must
    // be none.
    auto calls = JSONValue::parse(engine_->string("__calls"));
    EXPECT_EQ(calls->arrayItems()->size(), 0u) << "rows that cannot be written are not passed at all";

    // The item's own JSON is placed inside the answer, so the equality below also shows that an
    // item survives being written out and read back.
    answer("todoAction", R"({"session":"tab","item":)" + item.json() + "}");
    auto todo = engine_->todoAction("t:1");
    ASSERT_TRUE(todo);
    EXPECT_EQ(todo->session, "tab");
    EXPECT_EQ(todo->item, item);
    lastCall();

    // The caller passes no buttons, so the two that come back can only be from the script's
    // answer. The fallback would have returned an empty list.
    answer("sessionButtonsAfterHook", R"([{"id":"x"},{"id":"y"}])");
    EXPECT_EQ(engine_->sessionButtonsAfterHook({}, JSONValue::object()).size(), 2u);
    lastCall();

    answer("parseConfig", "");
    EXPECT_EQ(engine_->parseConfig("x"), JSONValue(JSONValue::Object{})) << "no answer gives an empty object, not null";
    lastCall();
}
