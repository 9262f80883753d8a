// The bar controller's modes: every transition of the mode table, the mode switch's side
// effects, toasts and giving the focus back.
#include <gtest/gtest.h>

#include <filesystem>

#include "SessionUIHarness.hpp"
#include "sessions/DetachedTarget.hpp"

namespace tarvish::test {
namespace {

using Kind = SessionUI::Mode::Kind;

// A card that runs and succeeds (the runner arms a notice and says so).
BarItem cardItem() {
    // The input carries no optional flag, so it is required: confirming with nothing typed stops
    // at "About is required" before the runner is reached, while any typed text lets the run
    // succeed.
    return makeItem("card", JSONValue::object({{"type", "notifyWhenDone"},
                                               {"about", "${about}"},
                                               {"inputs", JSONValue::array({JSONValue::object(
                                                              {{"name", "about"}, {"label", "About"}})})}}),
                    "Tell me");
}

// A card whose run fails: the runner refuses an address that is not a web address.
BarItem failingCard() {
    // The input check accepts any text that is not blank, so "nope" gets past the card and is
    // refused only by the runner. That keeps the two ways a confirm can fail apart.
    return makeItem("bad", JSONValue::object({{"type", "openUrl"},
                                              {"url", "${u}"},
                                              {"inputs", JSONValue::array({JSONValue::object(
                                                             {{"name", "u"}, {"label", "Address"}})})}}),
                    "Open");
}

// There are no inputs here: the value of an envValue card comes from the controller's secret, so
// an empty secret is what stops saveEnv with "Enter a value".
BarItem envItem() { return makeItem("env", JSONValue::object({{"type", "envValue"}, {"name", "API_KEY"}}), "Key"); }

// The id is made from the label, "First" giving "p-First", and the rows compare that id to tell
// which proposal is shown. Without `answers` the reply stays empty, so deciding such a proposal
// also covers the case of no waiting request.
Proposal proposalOf(const std::string& label, std::vector<std::string>* answers = nullptr) {
    Proposal p;
    p.id = "p-" + label;
    p.button = JSONValue::object({{"label", label}, {"scope", "session"}});
    p.src = "session";
    // The pointer is captured, so the vector must outlive every use of the reply. An absent answer
    // is recorded as "null", which keeps it countable.
    if (answers) p.reply = [answers](std::optional<std::string> a) { answers->push_back(a.value_or("null")); };
    return p;
}

// Each id doubles as the button's label. No button extends a tool, so the readiness of tools has
// no part in these batches.
std::vector<JSONValue> batchOf(std::initializer_list<const char*> ids) {
    std::vector<JSONValue> items;
    for (const char* id : ids)
        items.push_back(JSONValue::object({{"id", id}, {"button", JSONValue::object({{"label", id}})}}));
    return items;
}

// Each row puts a new controller into a starting mode, fires one event and compares the resulting
// mode. A new transition needs only a new row, with a check when the kind alone does not prove the
// result.
TEST_F(SessionUITest, ModeTransitionTable) {
    struct Row {
        const char* name;
        std::function<void(SessionUI&)> from;
        std::function<void(SessionUI&)> event;
        Kind to;
        std::function<void(SessionUI&)> check;
    };
    auto nothing = [](SessionUI&) {};
    auto toTool = [](SessionUI& u) { u.setMode(SessionUI::Mode::tool("git")); };
    // The item and tool are copied into the returned function, because the rows run long after the
    // temporaries from cardItem() and failingCard() are gone. The last argument, false, says that
    // the click has not been counted yet.
    auto openCard = [](const BarItem& item, std::optional<std::string> tool = std::nullopt) {
        return [item, tool](SessionUI& u) { u.activate(item, tool, std::nullopt, false); };
    };
    // The reply is null, so cancelling or saving this batch must also work when no request waits
    // for an answer.
    auto toBatch = [](SessionUI& u) { u.presentBatch(batchOf({"a"}), JSONValue(JSONValue::Array{}), nullptr, JSONValue(), "session"); };
    auto toProposal = [](SessionUI& u) { u.present(proposalOf("First")); };
    auto errorIs = [](const char* text) {
        return [text](SessionUI& u) { EXPECT_EQ(u.error.get(), std::optional<std::string>(text)); };
    };

    // The columns are the row's name, the start, the event, the expected kind and an optional
    // further check. An event may take several steps, but only the state after the last one is
    // compared.
    const std::vector<Row> rows = {
        {"a new controller is idle", nothing, nothing, Kind::idle, nullptr},
        {"a tool pill from a batch", toBatch, toTool, Kind::tool,
         [](SessionUI& u) { EXPECT_EQ(u.mode.get().toolId, "git"); }},
        {"the back control", toTool, [](SessionUI& u) { u.setMode(SessionUI::Mode::idle()); }, Kind::idle, nullptr},
        {"an item that needs its card", toTool, openCard(cardItem(), "git"), Kind::action,
         [](SessionUI& u) {
             // The lines below dereference the action, so a missing one has to end the check here.
             // The assertion leaves only this lambda; the loop goes on with the next row.
             ASSERT_TRUE(u.mode.get().action);
             EXPECT_EQ(u.mode.get().action->item.id, "card");
             EXPECT_EQ(u.mode.get().action->toolId, std::optional<std::string>("git"));
         }},
        {"saveEnv opens the card directly and confirms it", nothing,
         [](SessionUI& u) { u.saveEnv(envItem(), makeTakeover("t1", "env", {envItem()})); }, Kind::action,
         errorIs("Enter a value")},
        {"a typed value", openCard(cardItem()), [](SessionUI& u) { u.updateValue("about", "the build"); }, Kind::action,
         [](SessionUI& u) { EXPECT_EQ(u.mode.get().action->values.at("about"), "the build"); }},
        {"confirm succeeds", openCard(cardItem()),
         [](SessionUI& u) {
             // Without this value confirm would stop at the required check, as the next row shows,
             // and the runner would never be reached.
             u.updateValue("about", "the build");
             u.confirm();
         },
         Kind::idle, [](SessionUI& u) { EXPECT_EQ(u.toastText.get(), std::optional<std::string>("I'll let you know when it's ready")); }},
        {"confirm fails a check", openCard(cardItem()), [](SessionUI& u) { u.confirm(); }, Kind::action,
         errorIs("About is required")},
        {"confirm and the runner fails", openCard(failingCard()),
         [](SessionUI& u) {
             u.updateValue("u", "nope");
             u.confirm();
         },
         Kind::action, errorIs("Not a web URL")},
        {"cancelAction back to the tool", openCard(cardItem(), "git"), [](SessionUI& u) { u.cancelAction(); }, Kind::tool,
         [](SessionUI& u) { EXPECT_EQ(u.mode.get().toolId, "git"); }},
        {"cancelAction without a tool", openCard(cardItem()), [](SessionUI& u) { u.cancelAction(); }, Kind::idle, nullptr},
        {"cancelAction in tool mode", toTool, [](SessionUI& u) { u.cancelAction(); }, Kind::idle, nullptr},
        {"a proposal on an idle bar", nothing, toProposal, Kind::proposal,
         [](SessionUI& u) { EXPECT_EQ(u.proposal.get()->id, "p-First"); }},
        {"a proposal while one is shown is queued", toProposal,
         [](SessionUI& u) { u.present(proposalOf("Second")); }, Kind::proposal,
         [](SessionUI& u) {
             // The first proposal stays on the bar and the second only joins the queue. The mode
             // kind is the same before and after, so the id and the queue length are what prove
             // it.
             EXPECT_EQ(u.proposal.get()->id, "p-First");
             ASSERT_EQ(u.queuedProposals.size(), 1u);
         }},
        {"a proposal during a tool menu is queued", toTool, toProposal, Kind::tool,
         [](SessionUI& u) { EXPECT_EQ(u.queuedProposals.size(), 1u); }},
        {"a proposal during an action is queued", openCard(cardItem()), toProposal, Kind::action,
         [](SessionUI& u) { EXPECT_FALSE(u.proposal.get()); }},
        {"a proposal during a batch is queued", toBatch, toProposal, Kind::batch,
         [](SessionUI& u) { EXPECT_EQ(u.queuedProposals.size(), 1u); }},
        {"reject with nothing queued", toProposal, [](SessionUI& u) { u.rejectProposal(); }, Kind::idle,
         [](SessionUI& u) { EXPECT_FALSE(u.proposal.get()); }},
        {"reject shows the queued one", toProposal,
         [](SessionUI& u) {
             // The mode is proposal both before and after the rejection; only the id shows that
             // the queued proposal took the place of the rejected one.
             u.present(proposalOf("Second"));
             u.rejectProposal();
         },
         Kind::proposal, [](SessionUI& u) { EXPECT_EQ(u.proposal.get()->id, "p-Second"); }},
        {"save succeeds", toProposal, [](SessionUI& u) { u.saveProposal(); }, Kind::idle, nullptr},
        {"a batch from a tool menu", toTool, toBatch, Kind::batch, nullptr},
        {"a batch over a shown proposal", toProposal, toBatch, Kind::batch, nullptr},
        {"cancelBatch", toBatch, [](SessionUI& u) { u.cancelBatch(); }, Kind::idle, nullptr},
        {"saveBatch succeeds", toBatch, [](SessionUI& u) { u.saveBatch(); }, Kind::idle, nullptr},
        {"done from an action", openCard(cardItem()), [](SessionUI& u) { u.done(); }, Kind::idle, nullptr},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A session of its own for each row keeps a queued proposal or an open card from leaking
        // into the next one. The world, and with it the stores and the project folder, is shared
        // by all rows.
        auto s = world->open(project.path());
        // This is a plain reference, so it relies on the table holding the controller for the
        // whole iteration.
        auto& u = *world->table.ui(s->id);
        row.from(u);
        row.event(u);
        EXPECT_EQ(u.mode.get().kind, row.to);
        // A row without a check holds an empty std::function, and calling that would throw.
        if (row.check) row.check(u);
    }
}

// The failures of storing leave the proposal or batch shown with the error line.
TEST_F(SessionUITest, FailedSavesKeepTheirMode) {
    // A file where the project's button folder should be: the project store cannot be written.
    writeFile(project / ".tarvish", "not a folder");
    // The proposal and the batch below write their answers into this one vector, so an answer from
    // the wrong one, or one too many, shows up in the final comparison.
    std::vector<std::string> answers;
    Proposal p = proposalOf("Deploy", &answers);
    // The scope in the button becomes the card's scope when the proposal is presented, which sends
    // the save to the blocked project store.
    p.button = p.button.with("scope", "project");
    ui->present(p);
    ui->saveProposal();
    EXPECT_EQ(ui->mode.get().kind, Kind::proposal);
    ASSERT_TRUE(ui->error.get());
    // rfind with position 0 matches only at the start, so this is a prefix test. The reason that
    // follows the prefix is left open.
    EXPECT_EQ(ui->error.get()->rfind("Could not save: ", 0), 0u) << *ui->error.get();
    // A failed save leaves the request waiting, so the proposal can still be decided, and it is
    // not counted as accepted. The rejection below then gives the request its only answer.
    EXPECT_TRUE(answers.empty()) << "nothing is answered";
    EXPECT_TRUE(calls("usageProposalSingle").empty());

    // A folder where the user's buttons file should be: the user store cannot be written.
    std::filesystem::create_directories(Paths::userButtons());
    // Rejecting needs no store, so it works although the project folder is still blocked. It adds
    // the one answer expected at the end and frees the bar for the batch.
    ui->rejectProposal();
    // The kept buttons of a batch go to the user store, so the blocked path here is the user's
    // buttons file and not the project folder.
    ui->presentBatch(batchOf({"a"}), JSONValue(JSONValue::Array{}),
                     [&](std::optional<std::string> a) { answers.push_back(a.value_or("null")); }, JSONValue(), "session");
    ui->saveBatch();
    EXPECT_EQ(ui->mode.get().kind, Kind::batch);
    ASSERT_TRUE(ui->error.get());
    EXPECT_EQ(ui->error.get()->rfind("Could not save: ", 0), 0u);
    EXPECT_EQ(answers, std::vector<std::string>{R"({"status":"rejected"})"}) << "only the rejected proposal was answered";
    // SetUp clears this path as well, which covers a run that left early through a failed ASSERT
    // and never got here.
    std::filesystem::remove_all(Paths::userButtons());
}

// The blocks build on each other: the mode one block ends in is where the next one starts, so
// moving a block changes what it tests.
TEST_F(SessionUITest, ModeSwitchSideEffects) {
    auto& overlay = ScreenOverlay::shared().shown;

    // The new-button form keeps the overlay window; any other mode closes it.
    overlay.set(true);
    // The two items here differ only in their id and the key made from it, so the id decides
    // whether the overlay stays open.
    ui->setMode(SessionUI::Mode::forAction({.item = makeItem("new-action-git", JSONValue::object())}));
    EXPECT_TRUE(overlay.get());
    ui->setMode(SessionUI::Mode::forAction({.item = makeItem("card", JSONValue::object())}));
    EXPECT_FALSE(overlay.get());

    // One open action to another keeps the secret; any other mode empties it. The error goes
    // with every switch.
    ui->secret.set("typed");
    ui->error.set(std::string("Enter a value"));
    // The card of the block above is still open, so this is a switch from one action to another.
    // The secret survives it but the error does not.
    ui->setMode(SessionUI::Mode::forAction({.item = makeItem("other", JSONValue::object())}));
    EXPECT_EQ(ui->secret.get(), "typed");
    EXPECT_FALSE(ui->error.get());
    ui->setMode(SessionUI::Mode::tool("git"));
    EXPECT_EQ(ui->secret.get(), "");

    // setBusy reaches the script only for the active session: true unless idle.
    engine().string("clearCalls");
    // The mode goes from tool to idle to proposal, which must give exactly two calls, false and
    // then true. Element 0 of a recorded call is its name, so the flag is at index 1.
    ui->setMode(SessionUI::Mode::idle());
    ui->setMode(SessionUI::Mode::proposal());
    auto busy = calls("setBusy");
    ASSERT_EQ(busy.size(), 2u);
    EXPECT_EQ(busy[0][1].boolean(), std::optional<bool>(false));
    EXPECT_EQ(busy[1][1].boolean(), std::optional<bool>(true));

    auto other = world->open(project.path());  // now the active one
    engine().string("clearCalls");
    // `ui` belongs to the first session, which is no longer the active one: its mode still
    // changes, but the script hears nothing.
    ui->setMode(SessionUI::Mode::tool("git"));
    EXPECT_TRUE(calls("setBusy").empty()) << "not the active session";
    // With no active id even the controller of the session opened last stays silent. An absent id
    // must not count as a match.
    world->table.activeId.set(std::nullopt);
    world->table.ui(other->id)->setMode(SessionUI::Mode::tool("git"));
    EXPECT_TRUE(calls("setBusy").empty()) << "no active session";

    // Every switch is announced, a switch to the mode already shown too.
    int announced = 0;
    // The handler refers to a local variable while the controller lives on until TearDown, so it
    // has to be disconnected before this function returns.
    auto listening = ui->modeSet.connect([&] { ++announced; });
    ui->setMode(SessionUI::Mode::tool("git"));
    ui->setMode(SessionUI::Mode::tool("git"));
    // In tool mode done() switches to idle and is announced once, which makes three together with
    // the two switches to the same tool.
    ui->done();
    EXPECT_EQ(announced, 3);
    listening.disconnect();
}

// The clock is virtual, so the times are exact. The second toast starts at 2.0 and is still there
// at 3.5, but gone at 5.1, so a plain toast lasts between 1.5 and 3.1. The first one's timer would
// have fired by 3.5 had it not been cancelled.
TEST_F(SessionUITest, Toasts) {
    ui->toast("first");
    MainQueue::advance(2.0);
    ui->toast("second");
    MainQueue::advance(1.5);
    EXPECT_EQ(ui->toastText.get(), std::optional<std::string>("second")) << "the first toast's timer was cancelled";
    MainQueue::advance(1.6);
    EXPECT_FALSE(ui->toastText.get());

    ui->toast("broke", true);
    EXPECT_TRUE(ui->toastIsError);
    // An error toast stays longer than a plain one: it is still shown after 5.9 and gone after
    // 6.1.
    MainQueue::advance(5.9);
    EXPECT_EQ(ui->toastText.get(), std::optional<std::string>("broke"));
    MainQueue::advance(0.2);
    EXPECT_FALSE(ui->toastText.get());
    EXPECT_TRUE(ui->toastIsError) << "the flag keeps its value";

    // This toast starts a timer that the next one has to cancel. Otherwise it would clear the
    // sticky toast during the long wait below.
    ui->toast("short");
    ui->toast("stays", false, true);
    MainQueue::advance(60);
    EXPECT_EQ(ui->toastText.get(), std::optional<std::string>("stays"));

    // A timer that fires after the controller is gone does nothing.
    ui->toast("late");
    // Closing the session and then dropping the fixture's pointer lets the controller go while the
    // toast's timer is still pending. Advancing by 4 passes the lifetime of a plain toast, so the
    // timer fires without its controller.
    world->close(*session);
    ui.reset();
    MainQueue::advance(4);
}

// The fake terminal counts the focus requests it gets, so each step compares a running total and
// not a flag.
TEST_F(SessionUITest, FocusGoesBackOnlyToAWindowedTab) {
    ui->done();
    EXPECT_EQ(terminal().focuses, 0) << "not in a window";
    terminal().windowed = true;
    ui->done();
    EXPECT_EQ(terminal().focuses, 1);

    // A session that follows an outside terminal: idle, and no window is touched.
    session->detached = std::make_shared<DetachedTarget>("tmux", 1);
    // The bar is idle at this point, so it is moved to a tool menu first; otherwise the check for
    // idle below would hold even if done() did nothing.
    ui->setMode(SessionUI::Mode::tool("git"));
    ui->done();
    EXPECT_EQ(ui->mode.get().kind, Kind::idle);
    // The terminal still says it is in a window, so it is the detached target alone that keeps the
    // count at 1.
    EXPECT_EQ(terminal().focuses, 1);
}

}  // namespace
}  // namespace tarvish::test
