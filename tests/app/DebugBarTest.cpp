// The bar's debug commands: debug-bar reads one session's bar as a script sees it, debug-click
// presses a button by label through its rules in their order, and debug-fill, debug-scope and
// debug-attach change the bar as typing, the scope menu and dropping files would.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../sessions/SessionUIHarness.hpp"
#include "app/AppState.hpp"
#include "app/DebugBar.hpp"
#include "core/ToolInfo.hpp"

namespace tarvish::test {
namespace {

using Kind = SessionUI::Mode::Kind;

// A button that types its own id: which one a click pressed shows in what the terminal got.
BarItem keysItem(const std::string& id, const std::string& label, const std::string& kind = "contextual") {
    BarItem item = makeItem(id, JSONValue::object({{"type", "sendKeys"}, {"keys", "<" + id + ">"}}), label);
    item.kind = kind;
    return item;
}

// A bar controller of one open tab of the central state over the bar's stub script, booted with
// inert neighbours, with the debug commands on.
class DebugBarTest : public BarControllerTest {
protected:
    void SetUp() override {
        BarControllerTest::SetUp();
        app = AppState::create(std::make_unique<CoreEngine>(barStubScript()));
        app->services = AppState::Services::inert();
        app->boot();
        session = app->newSession(project.path());
        ui = app->ui(session->id);
        engine().string("clearCalls");
        ::setenv("TARVISH_DEBUG", "1", 1);
    }
    void TearDown() override {
        ::unsetenv("TARVISH_DEBUG");
        ui.reset();
        session.reset();
        app.reset();
        BarControllerTest::TearDown();
    }
    CoreEngine& engine() override { return app->engine(); }
    void refreshBars() override { app->refreshBars(); }

    // Puts items and a takeover on the session's bar in the script.
    void showBar(std::vector<BarItem> pinned, std::vector<BarItem> contextual,
                 const std::optional<Takeover>& takeover = std::nullopt) {
        auto list = [](const std::vector<BarItem>& items) {
            JSONValue::Array out;
            for (const auto& i : items) out.push_back(i.toValue());
            return JSONValue(std::move(out));
        };
        JSONValue bar = JSONValue::object({{"sessionId", session->id},
                                           {"claudeActive", false},
                                           {"pinned", list(pinned)},
                                           {"contextual", list(contextual)},
                                           {"heldTakeovers", 0}});
        if (takeover) bar = bar.with("takeover", takeover->toValue());
        engine().string("setBar", {session->id, bar.json()});
        refreshBars();
    }

    // One debug command through the central state, its one reply.
    std::string debug(const JSONValue& request) {
        std::vector<std::string> replies;
        app->debug(request.stringOr("kind"), request, [&](std::optional<std::string> text) { replies.push_back(text.value_or("")); });
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? std::string() : replies.front();
    }
    std::string click(const std::string& label) { return debug(JSONValue::object({{"kind", "debug-click"}, {"label", label}})); }

    std::shared_ptr<AppState> app;
};

}  // namespace

TEST_F(DebugBarTest, BarStateReadsModeTextsPreviewAndTheBar) {
    showBar({keysItem("p1", "Deploy", "pinned")}, {});
    auto idle = JSONValue::parse(debug(JSONValue::object({{"kind", "debug-bar"}})));
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->stringOr("mode"), "idle");
    EXPECT_EQ(idle->stringOr("session"), session->id);
    EXPECT_EQ(idle->numberAt("sessions"), std::optional<double>(1));
    EXPECT_EQ(idle->stringOr("toast", "?"), "");
    EXPECT_EQ(idle->stringOr("error", "?"), "");
    EXPECT_TRUE((*idle)["preview"]->isNull());
    EXPECT_EQ((*idle)["bar"], app->bars.get().at(session->id).toValue());
    // The members come in a fixed order, for scripts that read the text.
    const std::string text = debug(JSONValue::object({{"kind", "debug-bar"}}));
    EXPECT_EQ(text.rfind(R"({"mode":"idle","session":")", 0), 0u) << text;
    EXPECT_LT(text.find(R"("toast")"), text.find(R"("error")"));
    EXPECT_LT(text.find(R"("preview")"), text.find(R"("bar")"));

    ui->setMode(SessionUI::Mode::tool("git"));
    ui->toast("Copied.");
    EXPECT_EQ(JSONValue::parse(debug(JSONValue::object({{"kind", "debug-bar"}})))->stringOr("mode"), "tool:git");
    EXPECT_EQ(JSONValue::parse(debug(JSONValue::object({{"kind", "debug-bar"}})))->stringOr("toast"), "Copied.");

    BarItem open = makeItem("open", JSONValue::object({{"type", "openURL"}, {"url", "https://${host}/"}}), "Open site");
    ui->setMode(SessionUI::Mode::forAction({open}));
    ui->updateValue("host", "example.org");
    auto action = JSONValue::parse(debug(JSONValue::object({{"kind", "debug-bar"}})));
    EXPECT_EQ(action->stringOr("mode"), "action:Open site");
    EXPECT_EQ((*action)["preview"]->stringOr("url"), "https://example.org/");
}

// Each row sets the bar up, presses a label and says which rule acted: the reply, the button
// pressed (the keys it typed), the mode afterwards, the dismissed takeover.
TEST_F(DebugBarTest, ClickRulesActInTheirOrder) {
    Takeover offer = makeTakeover("t1", "suggestion", {keysItem("first", "Run tests"), keysItem("second", "Open page")});
    offer.title = "Claude suggests";
    offer.cta = "Do it";
    Takeover runTakeover = makeTakeover("t2", "suggestion",
                                        {makeItem("cmd", JSONValue::object({{"type", "runCommand"}, {"command", "true"}}), "Run")});
    runTakeover.cta = "Run it";
    ToolInfo git;
    git.id = "git";
    git.name = "Git";
    app->tools.set({git});
    app->enabledTools.set({"git"});
    answer("presetItems", "git", "[" + keysItem("push", "Push branch").json() + "]");

    struct Row {
        const char* name;
        std::vector<BarItem> pinned;
        std::vector<BarItem> contextual;
        std::optional<Takeover> takeover;
        std::optional<std::string> toolMode;  // the bar shows this tool's menu first
        std::string label;
        std::string reply;
        std::string typed;       // what the pressed button typed
        Kind modeAfter;
        std::string dismissed;   // the takeover id dismissed, or empty
    };
    const std::string ok = R"({"ok":true})";
    const std::string fromTakeover = R"({"ok":true,"from":"takeover"})";
    const std::string none = R"({"ok":false,"error":"no such button"})";
    const Row rows[] = {
        {"Done closes a tool menu", {}, {}, std::nullopt, "git", "Done", ok, "", Kind::idle, ""},
        {"Cancel while idle dismisses the takeover", {}, {}, offer, std::nullopt, "Cancel", ok, "", Kind::idle, "t1"},
        {"Cancel in a tool menu cancels, the takeover stays", {}, {}, offer, "git", "Cancel", ok, "", Kind::idle, ""},
        {"the call to action presses the first item", {}, {}, offer, std::nullopt, "Do it", fromTakeover, "<first>", Kind::idle, ""},
        {"a takeover item by label prefix", {}, {}, offer, std::nullopt, "Open", fromTakeover, "<second>", Kind::idle, ""},
        {"the takeover's title names its first item", {}, {}, offer, std::nullopt, "Claude", fromTakeover, "<first>", Kind::idle, ""},
        {"Save without an env card or open action goes on to the takeover",
         {}, {}, makeTakeover("t3", "suggestion", {keysItem("save", "Save notes")}), std::nullopt, "Save", fromTakeover, "<save>",
         Kind::idle, ""},
        {"a takeover runs before the pinned items", {keysItem("pin", "Open page", "pinned")}, {}, offer, std::nullopt, "Open",
         fromTakeover, "<second>", Kind::idle, ""},
        {"pinned before contextual", {keysItem("pin", "Deploy now", "pinned")}, {keysItem("ctx", "Deploy")}, std::nullopt,
         std::nullopt, "Deploy", ok, "<pin>", Kind::idle, ""},
        {"a contextual item by prefix", {keysItem("pin", "Build", "pinned")}, {keysItem("ctx", "Deploy preview")}, std::nullopt,
         std::nullopt, "Deploy", ok, "<ctx>", Kind::idle, ""},
        {"the empty label is a prefix of every label", {keysItem("pin", "Build", "pinned")}, {}, std::nullopt, std::nullopt, "",
         ok, "<pin>", Kind::idle, ""},
        {"labels are case-sensitive", {keysItem("pin", "Build", "pinned")}, {}, std::nullopt, std::nullopt, "build", none, "",
         Kind::idle, ""},
        {"a tool's name opens its menu", {}, {}, std::nullopt, std::nullopt, "Git", ok, "", Kind::tool, ""},
        {"a preset of the open tool menu", {}, {}, std::nullopt, "git", "Push", ok, "<push>", Kind::tool, ""},
        {"presets only while their menu is open", {}, {}, std::nullopt, std::nullopt, "Push", none, "", Kind::idle, ""},
        {"nothing matches", {}, {}, offer, std::nullopt, "Nowhere", none, "", Kind::idle, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ui->setMode(row.toolMode ? SessionUI::Mode::tool(*row.toolMode) : SessionUI::Mode::idle());
        showBar(row.pinned, row.contextual, row.takeover);
        terminal().sent.clear();
        engine().string("clearCalls");
        EXPECT_EQ(click(row.label), row.reply);
        MainQueue::drain();
        EXPECT_EQ(terminal().sent, row.typed);
        EXPECT_EQ(ui->mode.get().kind, row.modeAfter);
        auto dismissed = args("dismiss", 1);
        EXPECT_EQ(dismissed.empty() ? std::string() : dismissed.front(), row.dismissed);
    }

    // The call to action of a takeover whose first item runs a command runs it at once.
    showBar({}, {}, runTakeover);
    engine().string("clearCalls");
    EXPECT_EQ(click("Run it"), fromTakeover);
    EXPECT_EQ(ui->mode.get().kind, Kind::idle) << "no card opened";
    EXPECT_TRUE(calls("actionPage").empty());
}

TEST_F(DebugBarTest, ClickDecidesProposalsBatchesAndCards) {
    // Reject and Confirm decide the shown proposal.
    std::vector<std::string> answers;
    auto propose = [&](const std::string& id) {
        Proposal p;
        p.id = id;
        p.button = JSONValue::object({{"id", id}, {"label", "Deploy"}, {"scope", "session"},
                                      {"action", JSONValue::object({{"type", "sendKeys"}, {"keys", "x"}})}});
        p.summary = JSONValue();
        p.reply = [&](std::optional<std::string> text) { answers.push_back(text.value_or("")); };
        p.src = "session";
        ui->present(std::move(p));
    };
    propose("b1");
    EXPECT_EQ(click("Reject"), R"({"ok":true})");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], SessionUI::rejectedAnswer);
    propose("b2");
    click("Confirm");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_NE(answers[1], SessionUI::rejectedAnswer);
    EXPECT_EQ(ui->mode.get().kind, Kind::idle);

    // Any label beginning with "Turn on" saves the shown batch.
    std::optional<std::string> batchAnswer;
    ui->presentBatch({}, JSONValue(JSONValue::Array{}), [&](std::optional<std::string> text) { batchAnswer = text; },
                     JSONValue(), "session");
    EXPECT_EQ(click("Turn on 0 buttons"), R"({"ok":true})");
    EXPECT_TRUE(batchAnswer);

    // New Action marks the next proposal as a new action's and opens the script's new-action item.
    answer("newActionItem", "*", makeItem("new", JSONValue::object({{"type", "sendKeys"}, {"keys", "<new>"}}), "New").json());
    terminal().sent.clear();
    EXPECT_EQ(click("New Action"), R"({"ok":true})");
    EXPECT_TRUE(ui->pendingNewAction);
    EXPECT_EQ(terminal().sent, "<new>");

    // Save confirms an open card; Cancel takes an open card back.
    BarItem open = makeItem("open", JSONValue::object({{"type", "openURL"}, {"url", "https://${host}/"}}), "Open site");
    ui->setMode(SessionUI::Mode::forAction({open}));
    EXPECT_EQ(click("Cancel"), R"({"ok":true})");
    EXPECT_EQ(ui->mode.get().kind, Kind::idle);
}

TEST_F(DebugBarTest, FillScopeAndAttach) {
    auto send = [&](JSONValue request) { return debug(request); };
    const std::string ok = R"({"ok":true})";
    BarItem open = makeItem("open", JSONValue::object({{"type", "openURL"}, {"url", "https://${host}/"}}), "Open site");

    // No name: nothing changes. envName outside action mode: nothing.
    EXPECT_EQ(send(JSONValue::object({{"kind", "debug-fill"}, {"value", "x"}})), ok);
    EXPECT_EQ(send(JSONValue::object({{"kind", "debug-fill"}, {"name", "envName"}, {"value", "API_KEY"}})), ok);
    EXPECT_EQ(ui->mode.get().kind, Kind::idle);
    EXPECT_EQ(send(JSONValue::object({{"kind", "debug-fill"}, {"name", "secret"}, {"value", "s3cret"}})), ok);
    EXPECT_EQ(ui->secret.get(), "s3cret");

    ui->setMode(SessionUI::Mode::forAction({open}));
    ui->error.set("Type a host.");
    send(JSONValue::object({{"kind", "debug-fill"}, {"name", "envName"}, {"value", "API_KEY"}}));
    EXPECT_EQ(ui->mode.get().action->envName, "API_KEY");
    EXPECT_EQ(ui->error.get(), std::optional<std::string>("Type a host.")) << "no mode-change side effects";
    send(JSONValue::object({{"kind", "debug-fill"}, {"name", "host"}, {"value", "example.org"}}));
    EXPECT_EQ(ui->mode.get().action->values.at("host"), "example.org");
    // A name of the wrong type counts as missing.
    send(JSONValue::object({{"kind", "debug-fill"}, {"name", 3}, {"value", "x"}}));
    EXPECT_EQ(ui->mode.get().action->values.size(), 1u);

    EXPECT_EQ(send(JSONValue::object({{"kind", "debug-scope"}, {"scope", "user"}})), ok);
    EXPECT_EQ(ui->proposalScope.get(), "user");
    send(JSONValue::object({{"kind", "debug-scope"}}));
    EXPECT_EQ(ui->proposalScope.get(), "project");

    terminal().sent.clear();
    EXPECT_EQ(send(JSONValue::object({{"kind", "debug-attach"}, {"paths", JSONValue::array({"/tmp/a b.png", 4, "/tmp/c.txt"})}})), ok);
    EXPECT_NE(terminal().sent.find("'/tmp/a b.png' '/tmp/c.txt'"), std::string::npos) << terminal().sent;
}

}  // namespace tarvish::test
