// Claude's question on the bar (one slot, every handler called exactly once) and the ends of
// takeover cards.
#include <gtest/gtest.h>

#include "SessionUIHarness.hpp"

namespace tarvish::test {
namespace {

// Records each answer in order, with nullopt for a question that closed without a choice, so a
// test can check both the value and how often the handler ran.
struct Handler {
    std::vector<std::optional<std::string>> calls;
    SessionUI::Reply reply() {
        // The closure keeps a plain pointer to this object, so a Handler has to outlive every
        // question that still holds its reply.
        return [this](std::optional<std::string> choice) { calls.push_back(choice); };
    }
};

// Equal texts give equal prompts, which lets a test rebuild a question to compare it with the one
// in the slot.
SessionUI::AskPrompt question(const std::string& text) { return {text, {"Yes", "No"}}; }

TEST_F(SessionUITest, EveryQuestionIsAnsweredOnce) {
    struct Row {
        const char* name;
        std::function<void(SessionUI&)> end;
        std::optional<std::string> answer;
    };
    // Each row ends the question in another way; apart from a chosen option they all have to
    // answer nullopt, so that whoever asked isn't left waiting.
    const std::vector<Row> rows = {
        {"an option chosen", [](SessionUI& u) { u.answer(std::string("Yes")); }, "Yes"},
        {"the question closed", [](SessionUI& u) { u.answer(std::nullopt); }, std::nullopt},
        {"a prompt submitted meanwhile", [](SessionUI& u) { u.expireAsk(); }, std::nullopt},
        {"a newer question", [](SessionUI& u) { u.putQuestion(question("Newer?"), nullptr); }, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Handler handler;
        // The handler is new in each round, and the calls at the end of the round empty the slot,
        // so no reply outlives its handler.
        ui->putQuestion(question("Keep it?"), handler.reply(), std::string("details"));
        EXPECT_EQ(ui->askDetails.get(), std::optional<std::string>("details"));
        row.end(*ui);
        EXPECT_EQ(handler.calls, std::vector<std::optional<std::string>>{row.answer});
        // Whatever ends the question later reaches only the handler now in the slot.
        ui->answer(std::string("again"));
        ui->expireAsk();
        EXPECT_EQ(handler.calls.size(), 1u);
        EXPECT_FALSE(ui->askPrompt.get());
        EXPECT_FALSE(ui->askDetails.get());
    }
}

TEST_F(SessionUITest, AnsweringDismissesAnAnswerTakeover) {
    Takeover menu = makeTakeover("t:answer", "answer", {makeItem("t:answer:0", JSONValue::object({{"type", "sendKeys"}}))});
    // The takeover is held by the engine, under the same session id the controller uses. Its kind,
    // "answer", is what ties it to the question.
    engine().string("setBar", {session->id, JSONValue::object({{"sessionId", session->id},
                                                               {"claudeActive", true},
                                                               {"pinned", JSONValue(JSONValue::Array{})},
                                                               {"contextual", JSONValue(JSONValue::Array{})},
                                                               {"takeover", menu.toValue()},
                                                               {"heldTakeovers", 0}})
                                                 .json()});
    Handler handler;
    ui->putQuestion(question("Which?"), handler.reply());
    ui->answer(std::nullopt);
    EXPECT_TRUE(calls("dismiss").empty()) << "closing the question dismisses nothing";

    // The same handler serves again, so its list now holds the nullopt from closing as well; that
    // is why the check below looks at the last entry.
    ui->putQuestion(question("Which?"), handler.reply());
    ui->answer(std::string("No"));
    // A recorded call starts with the function's name, so index 1 is its first argument. Only the
    // takeover's id is sent, not that of its item.
    EXPECT_EQ(args("dismiss", 1), std::vector<std::string>{"t:answer"});
    EXPECT_EQ(handler.calls.back(), std::optional<std::string>("No"));

    // A takeover of another kind stays.
    engine().string("clearCalls");
    setBar(true, makeTakeover("t:perm", "permission", {}));
    ui->putQuestion(question("Which?"), handler.reply());
    ui->answer(std::string("Yes"));
    EXPECT_TRUE(calls("dismiss").empty());
}

TEST_F(SessionUITest, HandingAQuestionOver) {
    auto other = world->open(project.path());
    // A reference into the table's entry for the second tab, good only while that tab stays open.
    auto& there = *world->table.ui(other->id);
    Handler moved, waiting;

    ui->handOverAsk(there);
    EXPECT_FALSE(there.askPrompt.get()) << "nothing to hand over";

    ui->putQuestion(question("Move me?"), moved.reply(), std::string("mine"));
    there.putQuestion(question("Already here?"), waiting.reply(), std::string("theirs"));
    // The slot over there is taken, so its question is first closed with nullopt and only then
    // does the moved one go in; otherwise its handler would never be called.
    ui->handOverAsk(there);
    EXPECT_EQ(waiting.calls, std::vector<std::optional<std::string>>{std::nullopt}) << "the waiting one goes first";
    EXPECT_FALSE(ui->askPrompt.get());
    // The reply is moved, not shared: if this side kept it, closing the bar's question here could
    // answer the same handler a second time.
    EXPECT_FALSE(ui->askReply);
    EXPECT_EQ(there.askPrompt.get(), std::optional<SessionUI::AskPrompt>(question("Move me?")));
    EXPECT_FALSE(there.askDetails.get()) << "no extra text comes along";
    there.answer(std::string("Yes"));
    // The answer given in the other tab reaches the handler registered in this one, and nothing
    // was sent to it by the move itself.
    EXPECT_EQ(moved.calls, std::vector<std::optional<std::string>>{std::string("Yes")});
}

TEST_F(SessionUITest, DismissingATakeover) {
    BarItem first = makeItem("t:s:0", JSONValue::object({{"type", "openUrl"}, {"url", "http://localhost:3000"}}), "Open");
    BarItem second = makeItem("t:s:1", JSONValue::object({{"type", "copy"}}), "Copy");
    Takeover offer = makeTakeover("t:s", "suggestion", {first, second}, "Open the app?");
    // Focus is counted only to compare it at the end, and the terminal must seem to be in a window
    // for it to move.
    terminal().windowed = true;

    struct Row {
        const char* name;
        bool claudeActive;
        Takeover takeover;
        bool told;
    };
    const std::vector<Row> rows = {
        {"Claude active: told it was skipped", true, offer, true},
        {"Claude not active", false, offer, false},
        {"no items", true, makeTakeover("t:e", "env", {}), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setBar(row.claudeActive);
        engine().string("clearCalls");
        // The queue is emptied for each row, so the count below is this row's alone.
        session->forClaude.clear();
        ui->dismissTakeover(row.takeover);
        // The expected order is the takeover's own id first, then its items as they stand. With no
        // items only the one id is left.
        std::vector<std::string> dismissed{row.takeover.id};
        for (const auto& item : row.takeover.items) dismissed.push_back(item.id);
        EXPECT_EQ(args("dismiss", 1), dismissed);
        // An ASSERT, since the row that was told reads the first report by index below.
        ASSERT_EQ(calls("claudeReport").size(), row.told ? 1u : 0u);
        EXPECT_EQ(queuedForClaude().size(), row.told ? 1u : 0u);
        if (row.told) {
            auto report = calls("claudeReport")[0];
            auto item = JSONValue::parse(report[1].string().value_or(""));
            ASSERT_TRUE(item);
            // An offer is reported once, through its first item, however many it has; the "Copy"
            // item gets no report.
            EXPECT_EQ(item->stringOr("id"), "t:s:0");
            EXPECT_EQ((*item)["action"], std::optional<JSONValue>(first.action));
            // Skipping is reported as a success with an extra mark, not as a failure, and the
            // offer's title goes along as the last argument.
            EXPECT_EQ(JSONValue::parse(report[2].string().value_or("")),
                      std::optional<JSONValue>(JSONValue::object({{"ok", true}, {"detail", ""}, {"skipped", true}})));
            EXPECT_EQ(report[3].string(), std::optional<std::string>("Open the app?"));
        }
    }
    // One focus for each of the three rows: it returns to the terminal whether or not Claude is
    // told.
    EXPECT_EQ(terminal().focuses, 3);
}

TEST_F(SessionUITest, AnOfferThatTimesOut) {
    // Claude is active and the terminal has a window, the same state in which a dismissal by hand
    // does report and does move focus. Only so do the two checks for silence below prove anything.
    setBar(true);
    terminal().windowed = true;
    BarItem item = makeItem("t:o:0", JSONValue::object({{"type", "openUrl"}}), "Open");
    ui->ignoreTakeover(makeTakeover("t:o", "preview", {item}));
    // The reason is noted under the takeover's id, so whoever asked can tell a timeout from a
    // refusal.
    EXPECT_EQ(calls("markAsk"), (std::vector<JSONValue::Array>{
                                    {"markAsk", "t:o", "timed out", "an offer goes away after 15 seconds"}}));
    EXPECT_EQ(args("dismiss", 1), (std::vector<std::string>{"t:o", "t:o:0"}));
    EXPECT_TRUE(calls("claudeReport").empty()) << "Claude is not told";
    EXPECT_EQ(terminal().focuses, 0) << "focus does not move";
}

}  // namespace
}  // namespace tarvish::test
