// The bar's rows decided headless: Claude's question, takeovers (row and stacked card), the
// tool, action and proposal rows, dictation, the secret field and the stacked card.
#include <gtest/gtest.h>

#include "BarTestSupport.hpp"
#include "bar/BarViewModel.hpp"

using namespace tarvish;
using namespace tarvish::test;
using Kind = BarPiece::Kind;
using Tone = BarPiece::Tone;
using OpKind = BarOp::Kind;

namespace {

JSONValue act(const char* type) { return JSONValue::object({{"type", type}}); }

std::vector<std::string> childIds(const BarPiece& p) { return ids(p.children); }

}  // namespace

TEST(AskRow, OptionsBecomeTheCallToActionAndQuietPills) {
    struct Row {
        const char* name;
        std::vector<std::string> options;
        bool details;
        std::string cta;
        std::optional<std::string> answer;
        std::vector<std::string> extra;
    };
    std::vector<Row> rows = {
        {"no options", {}, false, "OK", std::nullopt, {}},
        {"one option", {"Yes"}, false, "Yes", "Yes", {}},
        {"three options with details", {"A", "B", "C"}, true, "A", "A", {"details", "option:1", "option:2"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BarInput in = idle();
        in.ask = BarInput::Ask{"Deploy now?", row.options};
        if (row.details) in.askDetails = "1. first\n2. second";
        BarPiece card = BarViewModel::askRow(in);
        EXPECT_EQ(card.kind, Kind::question);
        EXPECT_EQ(card.label, "Deploy now?");
        EXPECT_EQ(card.mood, Mood::open);
        EXPECT_EQ(card.cta, row.cta);
        EXPECT_EQ(card.op, BarOp::withText(OpKind::answer, row.answer));
        EXPECT_EQ(childIds(card), row.extra);
        if (row.options.size() == 3) {
            EXPECT_EQ(card.children[2].label, "C");
            EXPECT_EQ(card.children[2].style, PillStyle::quiet());
            EXPECT_EQ(card.children[2].op, BarOp::withText(OpKind::answer, "C"));
            EXPECT_EQ(card.children[0].value, "1. first\n2. second");
        }
    }
}

TEST(CentralQuestion, TakeoverKindsAndFirstItem) {
    BarItem open = item("t:1", "Open", act("openUrl"), "http://localhost:3000");
    BarItem a2 = item("t:2", "Second", act("sendText"), "second");
    BarItem a3 = item("t:3", "Third", act("sendText"), "third");
    BarItem run = item("t:r", "Run", JSONValue::object({{"type", "runCommand"}, {"command", "npm test"}}), "npm test");
    BarItem notify = item("t:n", "Tell me", JSONValue::object({{"type", "notifyWhenDone"}, {"about", "the build"}}));
    Takeover pinnedPreview = takeover("pv", "preview", {item("t:f", "Show", act("openFile"))});
    pinnedPreview.pinned = true;
    struct Row {
        const char* name;
        Takeover t;
        Mood mood;
        OpKind cta;
        std::vector<std::string> extra;
        std::string tooltip;
    };
    std::vector<Row> rows = {
        {"no items", takeover("e", "permission"), Mood::open, OpKind::none, {"dismiss"}, "detail of e"},
        {"answer with three items", takeover("an", "answer", {a2, a2, a3}), Mood::make, OpKind::activate,
         {"item:t:2", "item:t:3", "dismiss"}, "second"},
        {"suggestion with three items", takeover("su", "suggestion", {open, a2, a3}), Mood::open, OpKind::activate,
         {"dismiss"}, "http://localhost:3000"},
        {"an offer counts down", takeover("of", "suggestion", {open}), Mood::open, OpKind::activate,
         {"countdown:of"}, "http://localhost:3000"},
        {"a pinned preview is no offer", pinnedPreview, Mood::open, OpKind::activate, {"dismiss"}, ""},
        {"run a command at once", takeover("rc", "suggestion", {run}), Mood::run, OpKind::runNow, {"dismiss"},
         "npm test"},
        {"notify when done", takeover("nw", "suggestion", {notify}), Mood::open, OpKind::activate, {"say", "dismiss"},
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BarPiece card = BarViewModel::centredQuestion(idle(), row.t);
        EXPECT_EQ(card.label, row.t.question);
        EXPECT_EQ(card.cta, "Do it");
        EXPECT_EQ(card.mood, row.mood);
        EXPECT_EQ(card.op.kind, row.cta);
        EXPECT_EQ(childIds(card), row.extra);
        EXPECT_EQ(card.tooltip.value_or(""), row.tooltip);
        EXPECT_EQ(card.scope, std::optional<std::string>("s1"));
        if (!row.t.items.empty()) {
            EXPECT_EQ(card.op.item, row.t.items.front());
            EXPECT_EQ(card.op.takeover, row.t);
        }
    }
    // A permission question of Claude Code: its first choice is the call to action, under its own
    // words, and the others follow it, the refusal too.
    BarItem yes = item("t:1", "Yes", act("sendKeys")), always = item("t:2", "Yes, and don't ask again", act("sendKeys"));
    BarItem no = item("t:3", "Deny\u2026", act("sendKeys"));
    BarPiece asked = BarViewModel::centredQuestion(idle(), takeover("pm", "permission", {yes, always, no}));
    EXPECT_EQ(asked.cta, "Yes");
    EXPECT_EQ(asked.op.item, yes);
    EXPECT_EQ(childIds(asked), (std::vector<std::string>{"item:t:2", "item:t:3", "dismiss"}));
    EXPECT_EQ(asked.children[1].label, "Deny\u2026");
    BarPiece offer = BarViewModel::centredQuestion(idle(), takeover("of", "suggestion", {open}));
    EXPECT_EQ(offer.children[0].seconds, 15);
    EXPECT_EQ(offer.children[0].op.kind, OpKind::ignoreTakeover);
    BarPiece told = BarViewModel::centredQuestion(idle(), takeover("nw", "suggestion", {notify}));
    EXPECT_EQ(told.children[0].label, "Say it out loud");
    EXPECT_EQ(told.children[0].op.text, std::optional<std::string>("the build"));
    EXPECT_EQ(told.children[1].label, "No thanks");
}

TEST(CentralQuestion, OfferNeedsOneUnpinnedItemThatShowsSomething) {
    struct Row {
        const char* name;
        const char* kind;
        std::vector<const char*> types;
        std::optional<bool> pinned;
        bool offer;
    };
    std::vector<Row> rows = {
        {"suggestion to open a page", "suggestion", {"openUrl"}, std::nullopt, true},
        {"preview of a file", "preview", {"openFile"}, false, true},
        {"reveal", "preview", {"revealInFinder"}, std::nullopt, true},
        {"artifact", "suggestion", {"viewArtifact"}, std::nullopt, true},
        {"pinned", "preview", {"openFile"}, true, false},
        {"two items", "suggestion", {"openUrl", "openUrl"}, std::nullopt, false},
        {"a command", "suggestion", {"runCommand"}, std::nullopt, false},
        {"another kind", "permission", {"openUrl"}, std::nullopt, false},
        {"no items", "suggestion", {}, std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<BarItem> items;
        for (auto type : row.types) items.push_back(item("i" + std::to_string(items.size()), "x", act(type)));
        Takeover t = takeover("t", row.kind, items);
        t.pinned = row.pinned;
        EXPECT_EQ(BarViewModel::isOffer(t), row.offer);
    }
}

TEST(EnvTakeover, PlaceholderFieldAndButtons) {
    struct Row {
        const char* name;
        std::vector<BarItem> items;
        std::string placeholder;
    };
    std::vector<Row> rows = {
        {"placeholder text", {item("k", "Key", JSONValue::object({{"type", "envValue"}, {"placeholder", "sk-…"}, {"name", "API_KEY"}}))}, "sk-…"},
        {"name only", {item("k", "Key", JSONValue::object({{"type", "envValue"}, {"name", "API_KEY"}}))}, "API_KEY"},
        {"members that are no text", {item("k", "Key", JSONValue::object({{"placeholder", 3}, {"name", true}}))}, "value"},
        {"no items", {}, "value"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BarInput in = idle();
        Takeover t = takeover("env1", "env", row.items);
        in.model.takeover = t;
        FakeQueries q;
        BarContent c = BarViewModel::build(in, q);
        ASSERT_EQ(c.left.size(), 1u);
        EXPECT_EQ(c.left[0].kind, Kind::secretField);
        EXPECT_EQ(c.left[0].label, row.placeholder);
        ASSERT_EQ(c.right.size(), 1u);
        EXPECT_EQ(c.right[0].scope, std::optional<std::string>("s1")) << "hovering the buttons pauses countdowns";
        std::vector<std::string> buttons = {"cancel"};
        if (!row.items.empty()) buttons.push_back("save");
        EXPECT_EQ(childIds(c.right[0]), buttons);
        EXPECT_EQ(c.right[0].children[0].op, BarOp::withTakeover(OpKind::dismissTakeover, t));
    }
    Takeover t = takeover("env1", "env", rows[0].items);
    struct SaveRow {
        const char* name;
        std::string secret;
        bool running;
        bool enabled;
    } saves[] = {{"empty", "", false, false}, {"typed", "x", false, true}, {"saving", "x", true, false}};
    for (const auto& row : saves) {
        SCOPED_TRACE(row.name);
        BarInput in = idle();
        in.secret = row.secret;
        in.running = row.running;
        BarPiece buttons = BarViewModel::takeoverButtons(in, t);
        EXPECT_EQ(buttons.children[1].enabled, row.enabled);
        EXPECT_EQ(buttons.children[1].pillTooltip(), "detail of env1");
        EXPECT_EQ(buttons.children[1].op, BarOp::withTakeover(OpKind::saveEnv, t, t.items[0]));
    }
}

TEST(TakeoverCard, StackedFormsByKind) {
    BarItem allow = item("t:a", "Allow", act("allowCommand"), "rm -rf build");
    BarItem deny = item("t:d", "Deny", act("sendKeys"));
    BarItem always = item("t:w", "Always allow", act("sendKeys"), "always");
    Takeover permission = takeover("p", "permission", {allow, deny, always});
    auto card = BarViewModel::takeoverCard(idle(), permission);
    ASSERT_EQ(card.size(), 1u);
    EXPECT_EQ(card[0].kind, Kind::fit);
    ASSERT_EQ(card[0].children.size(), 2u);
    EXPECT_EQ(card[0].children[0].kind, Kind::question);
    const BarPiece* actions = find(card, "takeover-actions");
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->centred);
    // Claude Code's permission question: every choice is a button, No among them, and the call to
    // action says the choice it makes.
    EXPECT_EQ(childIds(*actions), (std::vector<std::string>{"cancel", "item:t:d", "item:t:w", "cta"}));
    EXPECT_EQ(find(card, "cta")->label, "Allow");
    EXPECT_EQ(find(card, "item:t:d")->label, "Deny");
    EXPECT_FALSE(find(card, "command"));
    Takeover answer = takeover("q", "answer", {allow, deny, always});
    EXPECT_EQ(childIds(*find(BarViewModel::takeoverCard(idle(), answer), "takeover-actions")),
              (std::vector<std::string>{"cancel", "item:t:w", "cta"}));

    Takeover suggestion = takeover("s", "suggestion", {allow, always});
    EXPECT_EQ(childIds(*find(BarViewModel::takeoverCard(idle(), suggestion), "takeover-actions")),
              (std::vector<std::string>{"cancel", "cta"}));

    BarItem run = item("t:r", "Run", JSONValue::object({{"type", "runCommand"}, {"command", "npm run dev"}}));
    BarItem runBare = item("t:r", "Run", act("runCommand"));
    auto withCommand = BarViewModel::takeoverCard(idle(), takeover("r", "suggestion", {run}));
    EXPECT_EQ(find(withCommand, "command")->label, "npm run dev");
    EXPECT_EQ(find(withCommand, "command")->tone, Tone::command);
    EXPECT_EQ(find(withCommand, "cta")->op.kind, OpKind::runNow);
    EXPECT_EQ(find(BarViewModel::takeoverCard(idle(), takeover("r", "suggestion", {runBare})), "command")->label,
              "detail of r");

    BarInput in = idle();
    in.stacked = true;
    in.model.takeover = takeover("e", "env", {item("k", "Key", act("envValue"))});
    FakeQueries q;
    BarContent c = BarViewModel::build(in, q);
    EXPECT_EQ(ids(c.left), (std::vector<std::string>{"big-question", "secret", "env-buttons"}));
    EXPECT_EQ(c.left[0].label, "Question e?");
}

TEST(ToolRow, ItemsNewCloseAndSetup) {
    FakeQueries q;
    BarItem status = item("p:git.status", "Status", act("runCommand"), "git status", "list");
    q.presets["git"] = {status};
    BarInput in = idle();
    in.mode = BarInput::Mode::tool;
    in.toolId = "git";
    in.tools["git"] = tool("git", "Git");
    in.toastText = "Pushed";
    auto row = BarViewModel::toolRow(in, q, "git");
    EXPECT_EQ(ids(row), (std::vector<std::string>{"tool:git", "tool-divot", "tool-items"}));
    EXPECT_EQ(row[0].style, PillStyle::selected());
    EXPECT_EQ(row[0].pillTooltip(), "Back");
    EXPECT_EQ(row[0].op.kind, OpKind::backToIdle);
    EXPECT_EQ(childIds(row[2]), (std::vector<std::string>{"item:p:git.status", "new", "close", "toast"}));
    EXPECT_EQ(row[2].children[0].op, BarOp::activate(status, "git"));
    EXPECT_EQ(row[2].children[1].pillTooltip(), "Describe a new Git button; Claude sets it up");
    EXPECT_EQ(row[2].children[1].op, BarOp::withTool(OpKind::newToolButton, "git"));

    BarInput unknown = idle();
    unknown.detached = true;
    row = BarViewModel::toolRow(unknown, q, "zzz");
    EXPECT_EQ(row[0].id, "tool-divot") << "no record of the tool: no header pill";
    EXPECT_EQ(childIds(row[1]), (std::vector<std::string>{"close"})) << "outside terminal: no New";
    EXPECT_EQ(q.asked.back(), "presetItems zzz");
    unknown.detached = false;
    EXPECT_EQ(find(BarViewModel::toolRow(unknown, q, "zzz"), "new")->pillTooltip(),
              "Describe a new  button; Claude sets it up");
}

TEST(ToolRow, SetupPillFollowsTheFirstMissingKey) {
    BarItem setupB = item("setup:t:B", "Add B", act("envValue"));
    struct Row {
        const char* name;
        ToolStatus status;
        std::vector<std::string> keys;
        std::map<std::string, bool> stored;
        bool setupItemForB;
        std::optional<std::string> pill;  // label; none: no pill
        std::optional<std::string> command;
    };
    std::vector<Row> rows = {
        {"ready", ToolStatus::ready(), {}, {}, false, std::nullopt, std::nullopt},
        {"missing, no keys", ToolStatus::missing("npm install -g vercel (then sign in)"), {}, {}, false,
         "Set up in New Terminal", "npm install -g vercel"},
        {"A stored, B missing", ToolStatus::needsAuth("vercel login"), {"A", "B"}, {{"A", true}, {"B", false}}, true,
         "Add B", std::nullopt},
        {"no setup item for B", ToolStatus::needsAuth("vercel login"), {"A", "B"}, {{"A", true}, {"B", false}}, false,
         "Set up in New Terminal", "vercel login"},
        {"every key stored", ToolStatus::needsAuth("vercel login"), {"A"}, {{"A", true}}, true,
         "Set up in New Terminal", "vercel login"},
        {"keyring not answered yet", ToolStatus::needsAuth("vercel login"), {"A"}, {}, true, std::nullopt,
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeQueries q;
        q.secrets["t"] = row.keys;
        q.stored = row.stored;
        if (row.setupItemForB) q.setupItems["B"] = setupB;
        BarInput in = idle();
        in.toolStatus["t"] = row.status;
        auto items = BarViewModel::toolRow(in, q, "t")[1].children;
        const BarPiece* needs = find(items, "needs-setup");
        const BarPiece* setup = find(items, "setup");
        bool shown = row.status.kind == ToolStatus::Kind::missing || row.status.kind == ToolStatus::Kind::needsAuth;
        ASSERT_EQ(needs != nullptr, shown);
        if (needs) {
            EXPECT_EQ(needs->label, "Needs setup: " + row.status.hint);
        }
        ASSERT_EQ(setup != nullptr, row.pill.has_value());
        if (!setup) continue;
        EXPECT_EQ(setup->label, *row.pill);
        if (row.command) {
            EXPECT_EQ(setup->op, BarOp::withText(OpKind::setupInNewTerminal, *row.command));
            EXPECT_EQ(*setup->icon, "terminal");
        } else {
            EXPECT_EQ(setup->op, BarOp::activate(setupB));
            EXPECT_EQ(setup->style, PillStyle::primary());
        }
    }
}

TEST(ActionRow, InlineSecretOrIconAndQuestion) {
    BarItem key = item("setup:x:KEY", "Add KEY", JSONValue::object({{"type", "envValue"}, {"placeholder", "sk-…"}}),
                       "", "key");
    BarItem keyNoPrompt = item("setup:x:KEY2", "Add KEY2", act("envValue"), "", "key");
    BarItem cmd = item("p:npm.test", "Test", act("runCommand"), "", "terminal");
    FakeQueries q;
    q.pages[key.id] = {"Paste KEY", "Save", true, false, true};
    q.pages[keyNoPrompt.id] = {"Paste KEY2", "Save", true, false, true};
    q.pages[cmd.id] = {"Run the tests?", "Run", true, false, true};  // inline only counts for env values
    BarInput in = idle();
    auto row = BarViewModel::actionRow(in, q, {key, std::nullopt, "KEY", "newTerminal"});
    ASSERT_EQ(ids(row), (std::vector<std::string>{"secret"}));
    EXPECT_EQ(row[0].label, "sk-…");
    EXPECT_EQ(BarViewModel::actionRow(in, q, {keyNoPrompt, std::nullopt, "KEY2", "newTerminal"})[0].label, "KEY2");

    in.error = "Command failed";
    in.running = true;
    row = BarViewModel::actionRow(in, q, {cmd, std::nullopt, "", "session"});
    EXPECT_EQ(ids(row), (std::vector<std::string>{"action-icon", "question", "error", "spinner"}));
    EXPECT_EQ(*row[0].icon, "terminal");
    EXPECT_EQ(row[1].label, "Run the tests?");
    EXPECT_EQ(row[2].tone, Tone::error);

    BarItem unread = item("c:9", "Open the docs", act("openUrl"), "", "link");
    EXPECT_EQ(BarViewModel::actionRow(idle(), q, {unread, std::nullopt, "", ""})[1].label, "Open the docs")
        << "an unreadable presentation shows the item's label";
    EXPECT_EQ(*BarViewModel::actionRow(idle(), q, {unread, std::nullopt, "", ""})[0].icon, "arrow.up.right.square");
}

TEST(ProposalRow, LabelIconAndError) {
    BarInput in = idle();
    auto row = BarViewModel::proposalRow(in);
    EXPECT_EQ(row[0].label, "New button · ");
    EXPECT_EQ(*row[0].icon, "bolt");
    EXPECT_EQ(row[0].op.kind, OpKind::none);
    EXPECT_EQ(row[1].label, "Suggested by Claude — review above");
    in.proposalButton = JSONValue::object({{"label", "Deploy"}, {"icon", "rocket"}});
    in.error = "Could not save: disk full";
    row = BarViewModel::proposalRow(in);
    EXPECT_EQ(row[0].label, "New button · Deploy");
    EXPECT_EQ(*row[0].icon, "rocket");
    EXPECT_EQ(row[2].label, "Could not save: disk full");
    in.proposalButton = JSONValue::object({{"label", 5}});
    EXPECT_EQ(BarViewModel::proposalRow(in)[0].label, "New button · ");
}

TEST(ListeningRow, WordsAndButtons) {
    BarInput in = idle();
    in.listening = true;
    in.levels = {0.1f, 0.5f};
    auto row = BarViewModel::listeningRow(in);
    EXPECT_EQ(ids(row), (std::vector<std::string>{"mic", "wave", "words", "cancel", "send"}));
    EXPECT_EQ(row[2].label, "Listening…");
    EXPECT_EQ(row[2].tone, Tone::wordsWaiting);
    EXPECT_EQ(row[1].levels, in.levels);
    EXPECT_EQ(row[0].op.kind, OpKind::sendDictation);
    EXPECT_EQ(row[4].op.kind, OpKind::sendDictation);
    EXPECT_EQ(row[3].op.kind, OpKind::cancelDictation);
    EXPECT_EQ(row[3].label, "Cancel (Esc)");
    in.transcript = "make the button blue";
    EXPECT_EQ(BarViewModel::listeningRow(in)[2].tone, Tone::words);
}

TEST(SecretField, ErrorChangesTheTooltip) {
    BarInput in = idle();
    in.secret = "abc";
    BarPiece f = BarViewModel::secretField(in, "API_KEY");
    EXPECT_EQ(f.value, "abc");
    EXPECT_FALSE(f.error);
    EXPECT_EQ(*f.tooltip, "Saved straight to the env file — never sent to Claude");
    in.error = "Couldn't save to the keyring (2)";
    f = BarViewModel::secretField(in, "API_KEY");
    EXPECT_EQ(f.error, in.error);
    EXPECT_EQ(*f.tooltip, *in.error);
}

TEST(StackedCard, ContentByMode) {
    FakeQueries q;
    q.presets["git"] = {item("p:git.status", "Status")};
    BarInput in = idle();
    in.stacked = true;
    in.model.heldTakeovers = 2;
    in.claudes = 1;
    in.enabledTools = {"git"};
    in.tools["git"] = tool("git", "Git");
    BarContent c = BarViewModel::build(in, q);
    ASSERT_EQ(ids(c.left), (std::vector<std::string>{"idle"}));
    auto idleIds = childIds(c.left[0]);
    EXPECT_EQ(idleIds.front(), "activity");
    EXPECT_EQ(idleIds.back(), "speak");
    EXPECT_FALSE(find(c.left, "held")) << "no held-takeover count in the card";
    EXPECT_TRUE(find(c.left, "tool:git"));

    in.mode = BarInput::Mode::tool;
    in.toolId = "git";
    c = BarViewModel::build(in, q);
    EXPECT_EQ(ids(c.left), (std::vector<std::string>{"tool:git", "tool-items"}));
    EXPECT_EQ(childIds(c.left[1]), (std::vector<std::string>{"item:p:git.status", "new", "close"}));
    EXPECT_EQ(c.left[1].kind, Kind::wrap);

    in.mode = BarInput::Mode::action;
    in.action = BarInput::Action{item("c:1", "Open"), std::nullopt, "", ""};
    in.error = "Nope";
    in.running = true;
    c = BarViewModel::build(in, q);
    EXPECT_EQ(ids(c.left), (std::vector<std::string>{"big-question", "error", "spinner", "buttons"}));
    EXPECT_EQ(childIds(c.left[3].children[0]), (std::vector<std::string>{"cancel", "cta"}));

    in.action = BarInput::Action{item("new-action", "New"), std::nullopt, "", ""};
    c = BarViewModel::build(in, q);
    EXPECT_FALSE(find(c.left, "buttons"));

    in.mode = BarInput::Mode::batch;
    c = BarViewModel::build(in, q);
    EXPECT_EQ(ids(c.left), (std::vector<std::string>{"batch", "buttons"}));
    EXPECT_TRUE(c.left[1].centred);
}
