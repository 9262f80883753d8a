// The card over the bar, decided headless: which mode shows which card over the shipped core
// script, the elements of each card in order, the defaults the bar controller gives a proposal,
// the batch's groups, and that an edit lands only in the item it was typed into.
#include "bar/CardModel.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "../sessions/SessionUIHarness.hpp"
#include "../support/CoreScriptErrors.hpp"
#include "bar/CardSource.hpp"
#include "core/CoreEngine.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

using namespace tarvish;
using namespace tarvish::test;
using EKind = CardElement::Kind;
using Which = Card::Which;

namespace {

BarItem item(const std::string& id, JSONValue action, const std::string& label = "Item") {
    return makeItem(id, std::move(action), label);
}

JSONValue inputs(std::initializer_list<JSONValue> list) { return JSONValue(JSONValue::Array(list)); }
// The placeholder is derived from the name: an input named "a" shows "e.g. a".
JSONValue input(const std::string& name, const std::string& label, bool optional = false, bool multiline = false) {
    return JSONValue::object({{"name", name}, {"label", label}, {"placeholder", "e.g. " + name},
                              {"optional", optional}, {"multiline", multiline}});
}

// Comparing the whole list catches a missing, an extra and a misplaced element in one check.
std::vector<std::string> ids(const Card& card) {
    std::vector<std::string> out;
    for (const auto& e : card.elements) out.push_back(e.id);
    return out;
}

// Returns the first match, as a reference into the card. Calling it on a temporary card is fine
// within one expression, but a result that is kept needs a named card that stays alive. A miss
// records a failure and hands back an empty static element, so the test goes on without a dangling
// reference.
const CardElement& find(const Card& card, const std::string& id) {
    for (const auto& e : card.elements)
        if (e.id == id) return e;
    static CardElement none;
    ADD_FAILURE() << "no element " << id;
    return none;
}

// Flattens each column to "label=value", so order, labels and values are compared together, as in
// "Directory=~/code/shop".
std::vector<std::string> columnTexts(const CardElement& e) {
    std::vector<std::string> out;
    for (const auto& c : e.columns) out.push_back(c.label + "=" + c.value);
    return out;
}

// One open tab over the shipped core script, in a world of real stores (SessionWorld) that knows
// the script's tools as the application does.
class CardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Switched before the world is built, so nothing in it starts on the real clock.
        MainQueue::useVirtualClock();
        std::error_code ec;
        // Buttons and settings saved by an earlier test would otherwise be picked up by the new
        // world. The error_code overloads keep a missing path from throwing.
        std::filesystem::remove_all(Paths::userButtons(), ec);
        std::filesystem::remove(Paths::config(), ec);
        world = std::make_unique<SessionWorld>(shippedScript());
        world->tools.tools.set(world->engine.tools());
        session = world->open(project.path());
        ui = world->table.ui(session->id);
        source = std::make_unique<CardSource>(world->context, ui);
    }
    void TearDown() override {
        // Taken down in the reverse of the order they were built. The drain comes after the world
        // is gone, to clear what is still queued, and only then does the real clock return.
        source.reset();
        ui.reset();
        session.reset();
        world.reset();
        MainQueue::drain();
        MainQueue::useRealClock();
    }
    // Enters action mode with a fresh context, so nothing typed for an earlier item carries over.
    // Without a toolId the item belongs to no tool's menu.
    void open(const BarItem& i, std::optional<std::string> toolId = std::nullopt, std::string envName = "") {
        SessionUI::ActionContext ctx{i, std::move(envName)};
        ctx.toolId = std::move(toolId);
        ui->setMode(SessionUI::Mode::forAction(std::move(ctx)));
    }
    // Looks a preset up by its label in the shipped script, so renaming it there fails here with
    // the label in the message. The empty item returned after a miss only lets the test continue.
    BarItem preset(const std::string& toolId, const std::string& label) {
        for (const auto& p : world->engine.presetItems(toolId, {}))
            if (p.label == label) return p;
        ADD_FAILURE() << "no preset " << label;
        return {};
    }

    // Declared first and so destroyed last: the directory outlasts the session opened on it.
    ProjectDir project;
    std::unique_ptr<SessionWorld> world;
    std::shared_ptr<Session> session;
    std::shared_ptr<SessionUI> ui;
    std::unique_ptr<CardSource> source;
};

}  // namespace

TEST_F(CardTest, TheModeDecidesTheCardOverTheShippedScript) {
    JSONValue openUrl = JSONValue::object({{"type", "openUrl"}, {"url", "http://localhost:3000"}});
    JSONValue command = JSONValue::object({{"type", "runCommand"}, {"command", "make test"}});
    JSONValue env = JSONValue::object({{"type", "envValue"}, {"name", "API_TOKEN"}});
    // The name is a placeholder and not a real name, so the card has to offer a field for it even
    // though no inputs are declared.
    JSONValue envOpenName = JSONValue::object({{"type", "envValue"}, {"name", "${name}"}});
    JSONValue envWithInputs = JSONValue::object(
        {{"type", "envValue"}, {"name", "${name}"}, {"inputs", inputs({input("name", "Name")})}});
    // Differs from the plain named value above by its keychain destination, and that is enough for
    // the bar to ask for it without a card.
    JSONValue toolKey = JSONValue::object(
        {{"type", "envValue"}, {"name", "OPENAI_API_KEY"}, {"destination", JSONValue::object({{"kind", "keychain"}})}});
    struct Row {
        const char* name;
        std::function<void()> enter;
        Which which;
        std::string confirm;  // the confirm label, when a card shows
    };
    // A URL without inputs has nothing to fill in or confirm and gets no card, while a command
    // without inputs still shows one, so that it is seen before it runs. The two sheet rows get
    // there differently: one is the script's own new-button item, the other is a plain openUrl
    // whose id starts with "new-action-".
    std::vector<Row> rows = {
        {"idle", [&] { ui->setMode(SessionUI::Mode::idle()); }, Which::none, ""},
        {"a tool's menu", [&] { ui->setMode(SessionUI::Mode::tool("git")); }, Which::none, ""},
        {"openUrl without inputs", [&] { open(item("c:url", openUrl)); }, Which::none, ""},
        {"runCommand without inputs", [&] { open(item("c:run", command)); }, Which::action, "Run"},
        {"a named envValue to .env.local", [&] { open(item("c:env", env)); }, Which::action, "Save"},
        {"an envValue whose name is typed on the card", [&] { open(item("c:env1", envOpenName)); }, Which::action, "Save"},
        {"an envValue with inputs", [&] { open(item("c:env2", envWithInputs)); }, Which::action, "Save"},
        {"a tool's key, asked for in the bar itself", [&] { open(item("c:env3", toolKey)); }, Which::none, ""},
        {"the new-button item", [&] { open(*world->engine.newActionItem()); }, Which::sheet, ""},
        {"a new-button item of a tool", [&] { open(item("new-action-git", openUrl), "git"); }, Which::sheet, ""},
        {"Git's Commit", [&] { open(preset("git", "Commit"), "git"); }, Which::action, "Run"},
    };
    // All rows use one controller, so each also shows that the card of the row before has gone.
    for (const auto& row : rows) {
        row.enter();
        Card card = source->card();
        EXPECT_EQ(card.which, row.which) << row.name;
        // Only action cards are searched for a confirm label; the empty text in the other rows is
        // not compared.
        if (row.which == Which::action) EXPECT_EQ(find(card, "buttons").confirmLabel, row.confirm) << row.name;
    }

    // A page that asks for the value in the bar itself gets no card even when the item declares inputs.
    CardInput inline_;
    // Filled in by hand, without a controller. The same action got a card in the table above, so
    // inlineEnv alone makes the difference here.
    inline_.mode = CardInput::Mode::action;
    CardInput::Action inlineAction;
    inlineAction.item = item("c:env4", envWithInputs);
    inlineAction.page.inlineEnv = true;
    inline_.action = inlineAction;
    EXPECT_FALSE(CardModel::showsCard(inlineAction));
    EXPECT_EQ(CardModel::build(inline_).which, Which::none);

    // A proposal shows its card with Reject and Confirm; a batch brings its own single button row.
    Proposal p;
    p.id = "p1";
    p.button = JSONValue::object({{"label", "Deploy"}});
    p.reply = [](std::optional<std::string>) {};
    ui->setMode(SessionUI::Mode::idle());
    ui->present(p);
    Card card = source->card();
    EXPECT_EQ(card.which, Which::proposal);
    // The key names the kind and the id. Edits are sent with it, which is how a late one for
    // another card can be told apart.
    EXPECT_EQ(card.key, "proposal:p1");
    EXPECT_EQ(find(card, "buttons").cancelLabel, "Reject");
    EXPECT_EQ(find(card, "buttons").confirmLabel, "Confirm");
    // Clears the proposal first, so that the next card can only come from the batch.
    ui->rejectProposal();
    ui->presentBatch({JSONValue::object({{"id", "a"}, {"label", "A"}})}, JSONValue(JSONValue::Array{}),
                     [](std::optional<std::string>) {}, JSONValue(), "session");
    card = source->card();
    EXPECT_EQ(card.which, Which::batch);
    int rowsOfButtons = 0;
    // Adds 1 for each button row whatever its id. Looking up "buttons" by id would stop at the
    // first and miss a second row.
    for (const auto& e : card.elements) rowsOfButtons += e.kind == EKind::buttons;
    EXPECT_EQ(rowsOfButtons, 1);
    EXPECT_EQ(find(card, "buttons").confirmLabel, "Turn on 1");
}

TEST_F(CardTest, TheGitCommitCardFollowsTheTyping) {
    BarItem commit = preset("git", "Commit");
    open(commit, "git");
    Card card = source->card();
    // Commit declares an input, so the command appears as one line under the field and not as the
    // command box of a command without inputs.
    EXPECT_EQ(ids(card), (std::vector<std::string>{"header", "input:message", "command-line", "buttons"}));
    EXPECT_EQ(find(card, "header").title, "COMMIT");
    EXPECT_EQ(find(card, "header").text, "Git");
    EXPECT_EQ(find(card, "input:message").label, "Message");
    EXPECT_EQ(find(card, "input:message").placeholder, "What changed");
    source->setValue(card.key, "message", "Fix the total");
    // A card is a snapshot, so it has to be built again before the typed text can show.
    card = source->card();
    EXPECT_EQ(find(card, "input:message").value, "Fix the total");
    // Looks only for the typed words, so the check does not depend on how the command quotes them.
    EXPECT_NE(find(card, "command-line").text.find("Fix the total"), std::string::npos) << find(card, "command-line").text;

    // Confirming empty keeps the card with the script's sentence.
    source->setValue(card.key, "message", "  ");
    source->press(CardOp::confirm);
    card = source->card();
    EXPECT_EQ(card.which, Which::action);
    EXPECT_EQ(find(card, "error").text, "Message is required");
}

TEST_F(CardTest, AScriptThatDoesNotAnswerGivesOK) {
    expectCoreScriptErrors();  // the script has no actionPage
    TempDir dir;
    // The script loads and defines its object, but holds no functions, so it is the question that
    // goes unanswered and not the loading that fails.
    writeFile(dir / "silent.js", "var Tarvish = {};\n");
    CoreEngine silent(dir / "silent.js");
    CardInput in;
    in.mode = CardInput::Mode::action;
    CardInput::Action a;
    a.item = item("c:run", JSONValue::object({{"type", "runCommand"}, {"command", "ls"}}));
    // The engine still returns a page when the script gives none, and the model takes the confirm
    // label from that page.
    a.page = silent.actionPage(a.item, std::nullopt, std::nullopt);
    in.action = a;
    EXPECT_EQ(find(CardModel::build(in), "buttons").confirmLabel, "OK");
}

TEST(CardModel, ElementsOfTheActionCard) {
    const std::string home = "/home/ann";
    // Gives the smallest action input, to which each case adds what it needs. The action is passed
    // by value, so adding inputs leaves the shared run and env objects unchanged, and without
    // declared inputs the "inputs" key is absent altogether.
    auto base = [&](JSONValue action, std::vector<JSONValue> declared = {}) {
        CardInput in;
        in.mode = CardInput::Mode::action;
        in.project = home + "/code/shop";
        in.home = home;
        CardInput::Action a;
        if (!declared.empty()) action = action.with("inputs", JSONValue(JSONValue::Array(declared)));
        a.item = item("c:1", action, "Deploy it");
        a.page.cta = "Run";
        in.action = a;
        return in;
    };
    JSONValue run = JSONValue::object({{"type", "runCommand"}, {"command", "make ship"}});

    // A command without inputs: the box, the directory and the destination menu.
    CardInput in = base(run);
    in.action->toolId = "vercel";
    in.action->toolName = "Vercel";
    // A missing tool adds a third column with its install command. Setting the status to ready
    // further down removes that column again.
    in.action->toolStatus = ToolStatus::missing("npm i -g vercel");
    Card card = CardModel::build(in);
    EXPECT_EQ(ids(card), (std::vector<std::string>{"header", "command-box", "command-detail", "buttons"}));
    EXPECT_EQ(find(card, "header").title, "RUN THIS COMMAND");
    EXPECT_EQ(find(card, "header").text, "Vercel");
    EXPECT_EQ(find(card, "command-box").text, "make ship");
    // Points into card, so it must not be used once card is built anew for the command with
    // inputs.
    const CardElement& detail = find(card, "command-detail");
    EXPECT_EQ(columnTexts(detail), (std::vector<std::string>{"Directory=~/code/shop", "Destination=newTerminal",
                                                              "Needs setup=npm i -g vercel"}));
    // The menu pairs the title people read with the value that is stored; the column itself holds
    // the value, "newTerminal".
    EXPECT_EQ(detail.columns[1].options.front(), (std::pair<std::string, std::string>{"New terminal tab", "newTerminal"}));
    in.action->toolStatus = ToolStatus::ready();
    // The shown action wins over the item's own, so its cwd replaces the project directory:
    // /home/ann/elsewhere becomes ~/elsewhere.
    in.action->shown = run.with("cwd", home + "/elsewhere");
    EXPECT_EQ(columnTexts(find(CardModel::build(in), "command-detail")),
              (std::vector<std::string>{"Directory=~/elsewhere", "Destination=newTerminal"}));

    // The header's right end: the tool, else "From Claude", else nothing.
    in.action->toolName.reset();
    EXPECT_EQ(find(CardModel::build(in), "header").text, "");
    in.action->fromTakeover = true;
    EXPECT_EQ(find(CardModel::build(in), "header").text, "From Claude");

    // A command with inputs: the item's label, the rows in order, the optional mark, the one line.
    in = base(run, {input("target", "Target", true), input("notes", "Notes", false, true)});
    // Values are keyed by the input's name and not by its label.
    in.action->values["target"] = "prod";
    in.error = "Notes is required";
    in.running = true;
    card = CardModel::build(in);
    // The error line sits between the command and the buttons, whichever input it is about.
    EXPECT_EQ(ids(card), (std::vector<std::string>{"header", "input:target", "input:notes", "command-line", "error",
                                                   "buttons"}));
    EXPECT_EQ(find(card, "header").title, "DEPLOY IT");
    EXPECT_EQ(find(card, "input:target").label, "Target (optional)");
    EXPECT_EQ(find(card, "input:target").value, "prod");
    EXPECT_TRUE(find(card, "input:notes").multiline);
    const CardElement& buttons = find(card, "buttons");
    EXPECT_EQ(buttons.cancelLabel, "Cancel");
    EXPECT_FALSE(buttons.enabled) << "confirm is disabled while running";
    EXPECT_TRUE(buttons.flag) << "the spinner shows while running";

    // An environment value: the inputs it stands for get no row; columns by destination kind.
    JSONValue env = JSONValue::object({{"type", "envValue"}, {"name", "API_TOKEN"}});
    in = base(env, {input("name", "Name"), input("environment", "Env"), input("region", "Region")});
    in.secret = "s3cret";
    card = CardModel::build(in);
    EXPECT_EQ(ids(card), (std::vector<std::string>{"header", "input:region", "env-columns", "env-name", "secret",
                                                   "buttons"}));
    EXPECT_EQ(find(card, "secret").value, "s3cret");
    in = base(env);
    in.action->envName = "API_TOKEN";
    card = CardModel::build(in);
    EXPECT_EQ(find(card, "header").title, "ADD ENV VALUE");
    EXPECT_EQ(find(card, "env-name").value, "API_TOKEN");
    struct Dest {
        const char* name;
        // Empty means the action has no destination key at all, unlike a destination that lacks a
        // file name. Both end at .env.local.
        std::optional<JSONValue> destination;
        std::vector<std::string> columns;
    };
    std::vector<Dest> dests = {
        {"none", std::nullopt, {"Project=shop", "Destination=.env.local"}},
        {"a command", JSONValue::object({{"kind", "command"}, {"command", "vercel env add"}}),
         {"Project=shop", "Environment=preview", "Destination=vercel env add"}},
        {"another file", JSONValue::object({{"kind", "file"}, {"file", ".env"}}), {"Project=shop", "Destination=.env"}},
        {"a file without a name", JSONValue::object({{"kind", "file"}}), {"Project=shop", "Destination=.env.local"}},
        {"the keyring", JSONValue::object({{"kind", "keychain"}}), {"Project=shop", "Destination=keyring"}},
    };
    for (const auto& d : dests) {
        // with() gives a changed copy, so each row starts from the plain env action and no
        // destination carries over. The project column shows the last folder of
        // /home/ann/code/shop.
        in.action->shown = d.destination ? env.with("destination", *d.destination) : env;
        EXPECT_EQ(columnTexts(find(CardModel::build(in), "env-columns")), d.columns) << d.name;
    }
}

TEST(CardModel, ProposalAndBatchBodies) {
    CardInput in;
    in.mode = CardInput::Mode::proposal;
    in.proposalId = "p";
    in.proposalButton = JSONValue::object({{"label", "Ship"}});
    // The label here differs from the button's "Ship" on purpose: the preview has to take its
    // title from the summary.
    in.proposalSummary = JSONValue::object({{"label", "Ship it"}, {"action", "Runs make ship"}});
    in.proposalScope = "user";
    in.error = "Could not save: disk full";
    Card card = CardModel::build(in);
    EXPECT_EQ(ids(card), (std::vector<std::string>{"header", "preview", "when-does", "scope-pin", "error", "buttons"}));
    EXPECT_EQ(find(card, "header").title, "WANT TO MAKE THIS A TARVISH BUTTON?");
    EXPECT_EQ(find(card, "header").text, "Proposed by Claude");
    EXPECT_EQ(find(card, "preview").icon, std::optional<std::string>("bolt"));
    EXPECT_EQ(find(card, "preview").title, "Ship it");
    // The summary says nothing about when, yet the column stays, with an empty value.
    EXPECT_EQ(columnTexts(find(card, "when-does")), (std::vector<std::string>{"When=", "Does=Runs make ship"}));
    EXPECT_EQ(find(card, "scope-pin").value, "user");

    in = CardInput{};
    in.mode = CardInput::Mode::batch;
    // Without a theme the key is left out, which is a different case from a theme that is present
    // but empty.
    auto entry = [](const char* id, std::optional<const char*> theme) {
        JSONValue v = JSONValue::object({{"id", id}, {"label", std::string("L") + id}, {"why", "because"}});
        return theme ? v.with("theme", *theme) : v;
    };
    // Groups follow the first item of each theme: 1 opens GIT, 2 opens OTHER and 4 opens DEPLOY,
    // while 3 joins GIT although it comes after 2.
    in.batchItems = {entry("1", "Git"), entry("2", std::nullopt), entry("3", "Git"), entry("4", "Deploy"),
                     JSONValue("not an object"), entry("6", ""),
                     JSONValue::object({{"id", "7"}, {"theme", 7}, {"label", "L7"}})};
    // Turning an item off unticks it but keeps it in its group.
    in.batchOff = {"3"};
    card = CardModel::build(in);
    EXPECT_EQ(ids(card), (std::vector<std::string>{"batch-title", "batch-list", "buttons"}));
    const auto& groups = find(card, "batch-list").groups;
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].heading, "GIT");
    EXPECT_EQ(groups[1].heading, "OTHER");
    EXPECT_EQ(groups[2].heading, "DEPLOY");
    ASSERT_EQ(groups[0].items.size(), 2u);
    EXPECT_EQ(groups[0].items[0].id, "1");
    EXPECT_EQ(groups[0].items[1].id, "3");
    EXPECT_FALSE(groups[0].items[1].on);
    ASSERT_EQ(groups[1].items.size(), 4u) << "no theme, an item that is not an object, an empty theme and a "
                                             "theme that is not a text are all listed under OTHER";
    EXPECT_EQ(groups[1].items[2].id, "6");
    EXPECT_EQ(groups[1].items[3].id, "7");
    // Seven entries less the one turned off. The entry that is not an object counts as well.
    EXPECT_EQ(find(card, "buttons").confirmLabel, "Turn on 6");
    in.running = true;
    EXPECT_TRUE(find(CardModel::build(in), "buttons").enabled) << "the batch ignores running";
    EXPECT_FALSE(find(CardModel::build(in), "buttons").flag);
    in.batchOff = {"1", "2", "3", "4", "", "6", "7"};
    EXPECT_EQ(find(CardModel::build(in), "buttons").confirmLabel, "Turn on 0");
    // With nothing left on, the button is disabled, so a batch of zero can't be confirmed.
    EXPECT_FALSE(find(CardModel::build(in), "buttons").enabled);
}

TEST(CardModel, SheetTitleCreateAndPaths) {
    // "Button" is lowered while the tool's name in the next title keeps its capital.
    EXPECT_EQ(CardModel::sheetTitle("New Button"), "New button");
    EXPECT_EQ(CardModel::sheetTitle("New Git button"), "New Git button");
    struct Row {
        const char* text;
        bool running;
        bool can;
    };
    // Spaces, tabs and line breaks alone count as no text, and a run in progress blocks creating
    // even when there is text.
    for (const auto& r : std::vector<Row>{{"", false, false}, {" ", false, false}, {"\n\t ", false, false},
                                          {"x", false, true}, {"x", true, false}})
        EXPECT_EQ(CardModel::canCreate(r.text, r.running), r.can) << "'" << r.text << "'";
    // Each path in the joined text is shortened, not just the one at the start.
    EXPECT_EQ(CardModel::tilde("/home/ann/a:/home/ann/b", "/home/ann"), "~/a:~/b");
    // The trailing slash does not produce an empty name.
    EXPECT_EQ(CardModel::folderName("/home/ann/shop/"), "shop");
}

TEST_F(CardTest, ProposalDefaultsComeFromTheButton) {
    struct Row {
        JSONValue button;
        std::string scope;
        bool pinned;
    };
    // The first row sets both fields, so the second would show "user" and true if anything were
    // left over from the proposal before. In the third, a number and a text of the wrong type are
    // ignored and not converted: "yes" does not pin.
    std::vector<Row> rows = {
        {JSONValue::object({{"label", "A"}, {"scope", "user"}, {"pinned", true}}), "user", true},
        {JSONValue::object({{"label", "B"}}), "project", false},
        {JSONValue::object({{"label", "C"}, {"scope", 3}, {"pinned", "yes"}}), "project", false},
    };
    for (const auto& row : rows) {
        Proposal p;
        p.id = "p";
        p.button = row.button;
        p.reply = [](std::optional<std::string>) {};
        ui->present(p);
        CardInput in = source->input();
        EXPECT_EQ(in.proposalScope, row.scope) << row.button.json();
        EXPECT_EQ(in.proposalPinned, row.pinned) << row.button.json();
        ui->rejectProposal();
    }
}

TEST_F(CardTest, AnEditLandsOnlyInTheItemItWasTypedInto) {
    JSONValue action = JSONValue::object(
        {{"type", "runCommand"}, {"command", "echo ${a}"}, {"inputs", inputs({input("a", "A")})}});
    open(item("c:first", action), "git");
    // Kept as the key of the first card, to play the part of an edit that arrives after the card
    // has changed.
    const std::string first = source->card().key;
    ui->error.set(std::string("A is required"));
    source->setValue(first, "a", "one");
    EXPECT_EQ(source->value("a"), "one");
    EXPECT_EQ(ui->error.get(), std::optional<std::string>("A is required")) << "typing keeps the error line";

    // The same item from another tool's menu is another card; so is another item.
    open(item("c:first", action), "vercel");
    source->setValue(first, "a", "late");
    EXPECT_EQ(source->value("a"), "");
    open(item("c:second", action), "git");
    // Every kind of edit is tried with the old key. None may touch the new item, so the values,
    // the name, the destination and the secret all keep their starting state.
    source->setValue(first, "a", "late");
    source->setEnvName(first, "LATE");
    source->setPicker(first, "destination", "background");
    source->setSecret(first, "late");
    EXPECT_EQ(ui->mode.get().action->values, (std::map<std::string, std::string>{}));
    EXPECT_EQ(ui->mode.get().action->envName, "");
    EXPECT_EQ(ui->mode.get().action->destination, "newTerminal");
    EXPECT_EQ(ui->secret.get(), "");

    ui->setMode(SessionUI::Mode::idle());
    // With no card open at all, the late edit must not bring one back.
    source->setValue(first, "a", "late");
    EXPECT_EQ(ui->mode.get(), SessionUI::Mode::idle());

    // A batch tick and a proposal's scope land only while that batch or proposal shows.
    ui->presentBatch({JSONValue::object({{"id", "a"}})}, JSONValue(JSONValue::Array{}),
                     [](std::optional<std::string>) {}, JSONValue(), "session");
    // The set holds what is off, so passing false adds "a" to it.
    source->setBatchItem("batch", "a", false);
    EXPECT_EQ(ui->batchOff.get(), (std::set<std::string>{"a"}));
    // Would tick "a" again if the key were not compared with the batch that is showing.
    source->setBatchItem("proposal:x", "a", true);
    EXPECT_EQ(ui->batchOff.get(), (std::set<std::string>{"a"}));
}

TEST_F(CardTest, TheVariableNameIsCheckedOnConfirmWithEveryFieldKept) {
    JSONValue action = JSONValue::object({{"type", "envValue"}, {"name", "${name}"}});
    // One way to fail each: a leading digit, a hyphen, a leading space that is not trimmed away,
    // and no name at all.
    for (const std::string bad : {"1ABC", "A-B", " A", ""}) {
        open(item("c:env", action));
        const std::string key = source->openKey();
        source->setEnvName(key, bad);
        // A value is present, so the name is the only thing that can be refused.
        source->setSecret(key, "v");
        source->press(CardOp::confirm);
        EXPECT_EQ(ui->error.get(), std::optional<std::string>("Enter a valid variable name")) << bad;
        EXPECT_EQ(ui->mode.get().action->envName, bad);
        EXPECT_EQ(ui->secret.get(), "v");
    }
    // Without this step the "v" from the loop would still be there, and the missing value checked
    // below would not be missing.
    ui->setMode(SessionUI::Mode::idle());
    EXPECT_EQ(ui->secret.get(), "") << "leaving the card empties the secret";
    open(item("c:env", action));
    const std::string key = source->openKey();
    // A leading underscore and a digit after the first character are both allowed, so only the
    // value is still wanting.
    source->setEnvName(key, "_API_TOKEN2");
    source->press(CardOp::confirm);
    EXPECT_EQ(ui->error.get(), std::optional<std::string>("Enter a value"));
    // Unlike the commit message, where blanks count as empty, a secret of one space is a real
    // value.
    source->setSecret(key, " ");
    source->press(CardOp::confirm);
    // The save finishes later on the main queue, and the return to idle marks its end. On failure
    // the message shows the error line of the card.
    ASSERT_TRUE(MainQueue::runUntil([&] { return ui->mode.get().kind == SessionUI::Mode::Kind::idle; }, 30))
        << ui->error.get().value_or("");
    // The quotes keep the space from being lost when the file is read back.
    EXPECT_EQ(readFile(project / ".env.local"), "_API_TOKEN2=' '\n") << "a value of one space is kept";
}
