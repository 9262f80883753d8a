// Proposals and batches on the bar controller: what is shown or queued, where a kept button is
// stored, and the exact answers the waiting requests get.
#include <gtest/gtest.h>

#include "SessionUIHarness.hpp"

namespace tarvish::test {
namespace {

using Kind = SessionUI::Mode::Kind;

// Collects the answers one request gets.
struct Answers {
    // In arrival order. The size matters as much as the text, since a request must be answered
    // once and not again.
    std::vector<std::string> texts;
    // The reply captures this object by address, so an Answers must stay in place and outlive
    // every proposal or batch that holds its reply.
    SessionUI::Reply reply() {
        return [this](std::optional<std::string> a) { texts.push_back(a.value_or("null")); };
    }
};

// A button without a label gets the id "p-none". The source defaults to "session"; "onboarding"
// has a lasting effect when the proposal is decided, which ProposalSources checks.
Proposal proposal(JSONValue button, Answers* answers = nullptr, const std::string& src = "session") {
    Proposal p;
    // The label has to be read before the next line moves the button away.
    p.id = "p-" + button.stringOr("label", "none");
    p.button = std::move(button);
    p.src = src;
    if (answers) p.reply = answers->reply();
    return p;
}

// `extends` names what the button builds on, such as "vercel.deploy". The tool in its first part
// decides whether the item starts switched on.
JSONValue batchItem(const char* id, const char* extends = nullptr) {
    JSONValue button = JSONValue::object({{"label", id}});
    if (extends) button = button.with("extends", extends);
    return JSONValue::object({{"id", id}, {"button", button}});
}

TEST_F(SessionUITest, KeptProposalIsStoredInItsScopeAndAnswered) {
    // The button's own scope and the scope chosen on the card are separate, so a row can make them
    // disagree.
    struct Row {
        const char* name;
        JSONValue button;
        std::string scope;  // chosen on the card
        std::optional<std::string> claudeSession;
        std::string toast;
    };
    // "Lint" is proposed for the project but kept for the user, so the card's choice has to win.
    // The last row has no label and no chat id, which covers both fallbacks: the word "button" in
    // the toast and the session's own id in the store.
    const std::vector<Row> rows = {
        {"this project", JSONValue::object({{"label", "Deploy"}}), "project", std::nullopt, "Saved \u201cDeploy\u201d (project)"},
        {"every project", JSONValue::object({{"label", "Lint"}, {"scope", "project"}}), "user", std::nullopt,
         "Saved \u201cLint\u201d (user)"},
        {"this chat, known to Claude Code", JSONValue::object({{"label", "Tail"}}), "session", "claude-chat-1",
         "Saved \u201cTail\u201d (session)"},
        {"this chat, before Claude Code named it", JSONValue::object({{"icon", "bolt"}}), "session", std::nullopt,
         "Saved \u201cbutton\u201d (session)"},
    };
    // The rows share one controller. Each has to end idle with nothing shown, or the next proposal
    // would be queued and its save would decide the wrong one.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setBar(false, std::nullopt, row.claudeSession);
        engine().string("clearCalls");
        Answers answers;
        ui->present(proposal(row.button, &answers));
        // Scope and pin are set after present(), because presenting fills both from the button and
        // would overwrite an earlier choice.
        ui->proposalScope.set(row.scope);
        ui->proposalPinned.set(true);
        ui->confirm();  // the card's save

        ASSERT_EQ(answers.texts.size(), 1u);
        auto answer = JSONValue::parse(answers.texts[0]);
        ASSERT_TRUE(answer && answer->objectItems());
        // Exactly three fields, status, scope and id, so a field added to the answer fails here
        // even if the others are right.
        EXPECT_EQ(answer->objectItems()->size(), 3u) << answers.texts[0];
        EXPECT_EQ(answer->stringOr("status"), "saved");
        EXPECT_EQ(answer->stringOr("scope"), row.scope);
        const std::string id = answer->stringOr("id");
        EXPECT_FALSE(id.empty());

        // The store is picked by the chosen scope, not by the one in the button.
        std::vector<JSONValue> store = row.scope == "user"      ? world->buttons.user()
                                       : row.scope == "project" ? world->buttons.project(project.path())
                                                                : world->buttons.session();
        // Saving appends, so the last entry belongs to this row. The session store already holds
        // the entry of the third row when the fourth one runs.
        ASSERT_FALSE(store.empty());
        const JSONValue& stored = store.back();
        EXPECT_EQ(stored.stringOr("id"), id);
        EXPECT_EQ(stored.boolAt("pinned"), std::optional<bool>(true));
        // "Tail" is stored under "claude-chat-1", the id the bar reports; the fourth row has no
        // such id and falls back to the session's own. Buttons of the other scopes must carry no
        // session id at all.
        if (row.scope == "session")
            EXPECT_EQ(stored.stringOr("sessionId"), row.claudeSession.value_or(session->id));
        else
            EXPECT_FALSE(stored["sessionId"]);

        // After the name at index 0 come the event, the button as JSON, the source and the errors.
        auto usage = calls("usageProposalSingle");
        ASSERT_EQ(usage.size(), 1u);
        EXPECT_EQ(usage[0][1].string(), std::optional<std::string>("proposal_accepted"));
        // The button is reported as it was kept: for "Lint" the scope is "user" although the
        // proposal said "project".
        auto sent = JSONValue::parse(usage[0][2].string().value_or(""));
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->stringOr("scope"), row.scope);
        EXPECT_EQ(usage[0][3].string(), std::optional<std::string>("session"));
        EXPECT_EQ(usage[0][4].string(), std::optional<std::string>("")) << "errors: the empty text";
        EXPECT_EQ(ui->toastText.get(), std::optional<std::string>(row.toast));
        EXPECT_EQ(ui->mode.get().kind, Kind::idle);
        EXPECT_FALSE(ui->proposal.get());
    }
}

TEST_F(SessionUITest, ScopeAndPinComeFromTheButton) {
    ui->present(proposal(JSONValue::object({{"label", "A"}, {"scope", "user"}, {"pinned", true}})));
    EXPECT_EQ(ui->proposalScope.get(), "user");
    EXPECT_TRUE(ui->proposalPinned.get());
    ui->rejectProposal();
    // A scope that is not text falls back to "project". The pin is missing here and has to read
    // false, although the proposal before it had set it to true.
    ui->present(proposal(JSONValue::object({{"label", "B"}, {"scope", 3}})));
    EXPECT_EQ(ui->proposalScope.get(), "project");
    EXPECT_FALSE(ui->proposalPinned.get());
}

// Three requests wait at once. Each decision answers the shown one and brings up the next in the
// same step, so no further call is needed to move the queue along.
TEST_F(SessionUITest, RejectedAndQueuedProposals) {
    Answers first, second, third;
    ui->present(proposal(JSONValue::object({{"label", "One"}}), &first));
    ui->present(proposal(JSONValue::object({{"label", "Two"}}), &second));
    ui->present(proposal(JSONValue::object({{"label", "Three"}}), &third));
    EXPECT_EQ(ui->proposal.get()->id, "p-One");
    EXPECT_EQ(ui->queuedProposals.size(), 2u);
    EXPECT_TRUE(second.texts.empty()) << "queued proposals are not answered";

    ui->rejectProposal();
    EXPECT_EQ(first.texts, std::vector<std::string>{R"({"status":"rejected"})"});
    EXPECT_EQ(ui->proposal.get()->id, "p-Two") << "the next one, in arrival order";
    EXPECT_EQ(ui->mode.get().kind, Kind::proposal);
    // Saving moves the queue on just as rejecting does. The button names no scope, so it is stored
    // with the project.
    ui->saveProposal();
    EXPECT_EQ(ui->proposal.get()->id, "p-Three");
    ui->rejectProposal();
    EXPECT_EQ(third.texts, std::vector<std::string>{R"({"status":"rejected"})"});
    EXPECT_EQ(ui->mode.get().kind, Kind::idle);
    // One usage event for each decision, in the order of the decisions: One skipped, Two accepted,
    // Three skipped.
    EXPECT_EQ(args("usageProposalSingle", 1),
              (std::vector<std::string>{"proposal_skipped", "proposal_accepted", "proposal_skipped"}));
    ui->rejectProposal();
    EXPECT_EQ(third.texts.size(), 1u) << "nothing shown: nothing answered again";
}

// A proposal that arrives while a tool menu is open waits until a later proposal is decided.
TEST_F(SessionUITest, ProposalQueuedBehindAnotherModeWaitsForTheNextDecision) {
    ui->setMode(SessionUI::Mode::tool("git"));
    ui->present(proposal(JSONValue::object({{"label", "Early"}})));
    ui->done();
    EXPECT_FALSE(ui->proposal.get()) << "ending the mode does not show it";
    // The bar is idle, so this one is shown at once and overtakes the earlier one, which is still
    // in the queue.
    ui->present(proposal(JSONValue::object({{"label", "Later"}})));
    EXPECT_EQ(ui->proposal.get()->id, "p-Later");
    // Only a decision takes from the queue, so this is the moment the early proposal finally
    // appears.
    ui->rejectProposal();
    EXPECT_EQ(ui->proposal.get()->id, "p-Early");
}

TEST_F(SessionUITest, BatchesAndTheirAnswers) {
    // One tool in each status. All but the ready one make their batch items start switched off,
    // "unknown" and "checking" included.
    world->tools.toolStatus.set({{"vercel", ToolStatus::missing("install")},
                         {"gh", ToolStatus::needsAuth("log in")},
                         {"npm", ToolStatus::unknown()},
                         {"fly", ToolStatus::checking()},
                         {"git", ToolStatus::ready()}});
    Answers older, newer;
    // This batch is never decided. The second one replaces it, and its request must still get an
    // answer, "superseded", and not wait forever.
    ui->presentBatch({batchItem("a")}, JSONValue(JSONValue::Array{}), older.reply(), JSONValue("r0"), "session");
    EXPECT_EQ(calls("setBusy").back()[1].boolean(), std::optional<bool>(true)) << "the active session's bar is busy";

    // The tool is the first part of `extends` that is not empty, so ".npm..test" still belongs to
    // npm. "other.run" names a tool without a status and "plain" names none; both start switched
    // on.
    std::vector<JSONValue> items = {batchItem("v", "vercel.deploy"), batchItem("g", "gh.pr"),     batchItem("n", ".npm..test"),
                                    batchItem("f", "fly.up"),         batchItem("ok", "git.push"), batchItem("x", "other.run"),
                                    batchItem("plain")};
    // The set of switched-off items holds texts, so an item whose id is the number 7 cannot be in
    // it and stays on, although its tool is missing.
    items.push_back(JSONValue::object({{"id", 7}, {"button", JSONValue::object({{"extends", "vercel.x"}})}}));
    items.push_back(JSONValue::object({{"button", JSONValue::object({{"label", "no id"}})}}));
    const JSONValue invalid = JSONValue::array({JSONValue::object({{"id", "bad"}, {"errors", JSONValue::array({"label"})}})});
    ui->presentBatch(items, invalid, newer.reply(), JSONValue::object({{"checked", 9}}), "onboarding");
    EXPECT_EQ(older.texts, std::vector<std::string>{R"({"status":"superseded"})"});
    EXPECT_EQ(ui->batchOff.get(), (std::set<std::string>{"v", "g", "n", "f"}));
    // Nine items less the four switched off leave five. The item without an id counts too.
    EXPECT_EQ(ui->batchCount(), 5u);
    EXPECT_EQ(ui->mode.get().kind, Kind::batch);

    // "x" is switched off by hand on top of the four, which leaves "ok", "plain", 7 and the item
    // without an id.
    ui->batchOff.set({"v", "g", "n", "f", "x"});
    engine().string("clearCalls");
    ui->saveBatch();
    ASSERT_EQ(newer.texts.size(), 1u);
    auto answer = JSONValue::parse(newer.texts[0]);
    ASSERT_TRUE(answer);
    // Four buttons are kept but only three ids are listed, since one has none. The number 7 stays
    // a number, both lists follow the order of the items, and the invalid entries come back as
    // they were given.
    EXPECT_EQ(*answer, JSONValue::object({{"status", "saved"},
                                          {"saved", JSONValue::array({"ok", "plain", 7})},
                                          {"skipped", JSONValue::array({"v", "g", "n", "f", "x"})},
                                          {"invalid", invalid}}));
    EXPECT_EQ(ui->toastText.get(), std::optional<std::string>("Turned on 4"));
    auto decided = calls("usageProposalDecided");
    ASSERT_EQ(decided.size(), 1u);
    EXPECT_EQ(decided[0][1].string(), std::optional<std::string>(R"({"checked":9})"));
    EXPECT_EQ(decided[0][2].string(), std::optional<std::string>(R"(["ok","plain"])")) << "ids that are texts";
    EXPECT_EQ(decided[0][3].string(), std::optional<std::string>("onboarding"));
    ASSERT_EQ(world->buttons.user().size(), 4u) << "the kept buttons go to every project";
    EXPECT_EQ(world->buttons.user()[0].stringOr("label"), "ok");
    EXPECT_EQ(ui->mode.get().kind, Kind::idle);
    EXPECT_TRUE(ui->batchItems.get().empty());
    EXPECT_EQ(ui->batchSrc, "onboarding") << "kept until the next batch";

    // The reply was used up by the save, so cancelling afterwards must not answer the same request
    // twice.
    ui->cancelBatch();
    EXPECT_EQ(newer.texts.size(), 1u) << "an ended batch answers nothing";
}

TEST_F(SessionUITest, BatchWithEveryItemOffAndCancelledBatch) {
    Answers all, cancelled;
    ui->presentBatch({batchItem("a"), batchItem("b")}, JSONValue(JSONValue::Array{}), all.reply(), JSONValue(), "session");
    // Keeping nothing is still a save: the answer is "saved" with every id under "skipped", not
    // "rejected" as for a cancelled batch.
    ui->batchOff.set({"a", "b"});
    ui->saveBatch();
    // The raw text is compared, so the order of the keys counts; they are written alphabetically.
    EXPECT_EQ(all.texts, std::vector<std::string>{R"({"invalid":[],"saved":[],"skipped":["a","b"],"status":"saved"})"});
    EXPECT_EQ(ui->toastText.get(), std::optional<std::string>("Turned on 0"));
    EXPECT_TRUE(world->buttons.user().empty());

    engine().string("clearCalls");
    ui->presentBatch({batchItem("c")}, JSONValue(JSONValue::Array{}), cancelled.reply(), JSONValue("res"), "new_action");
    ui->cancelBatch();
    EXPECT_EQ(cancelled.texts, std::vector<std::string>{R"({"status":"rejected"})"});
    // A cancelled batch is reported as decided too, with an empty list of kept ids, so cancelling
    // does not go uncounted.
    auto decided = calls("usageProposalDecided");
    ASSERT_EQ(decided.size(), 1u);
    EXPECT_EQ(decided[0][2].string(), std::optional<std::string>("[]"));
    EXPECT_EQ(decided[0][3].string(), std::optional<std::string>("new_action"));
    EXPECT_EQ(ui->mode.get().kind, Kind::idle);
}

TEST_F(SessionUITest, ProposalSources) {
    // The flag goes before onboarding: the first call takes and clears it, and the second falls
    // through to "onboarding" because the config does not yet say that onboarding is done.
    ui->pendingNewAction = true;
    EXPECT_EQ(ui->takeProposalSource(), "new_action");
    EXPECT_EQ(ui->takeProposalSource(), "onboarding") << "the form's flag is used once";

    // Deciding an onboarding proposal ends onboarding, in memory and in config.json.
    ui->present(proposal(JSONValue::object({{"label", "First"}}), nullptr, "onboarding"));
    // A rejection counts as a decision, so onboarding ends even when its proposal is not kept.
    ui->rejectProposal();
    EXPECT_EQ(world->settings.config().boolAt("onboardingProposalsDone"), std::optional<bool>(true));
    // The file is read back from disk, because the settings in memory alone would not show that
    // the change was written.
    auto saved = JSONValue::parse(readFile(Paths::config()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->boolAt("onboardingProposalsDone"), std::optional<bool>(true));
    EXPECT_EQ(ui->takeProposalSource(), "session");
}

}  // namespace
}  // namespace tarvish::test
