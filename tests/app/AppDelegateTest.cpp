// The application's life cycle without a display: which first session opens, what is
// remembered at quit and reopened after an update, URLs handed over by the desktop, the
// last-window rule and the tab commands.
#include "app/AppDelegate.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include "CentralHarness.hpp"
#include "InstallOffer.hpp"
#include "core/BarModel.hpp"
#include "core/CatalogStore.hpp"
#include "core/Settings.hpp"
#include "core/Updates.hpp"
#include "sessions/DetachedTarget.hpp"
#include "outside/SplitBarController.hpp"
#include "platform/FirstWindow.hpp"
#include "platform/TextSize.hpp"
#include "windows/Analytics.hpp"
#include "windows/WindowContext.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

struct FakeHost : AppDelegate::Host {
    void showMainWindow() override {
        window = true;
        ++shows;
    }
    bool hasMainWindow() const override { return window; }
    bool showFirstRun() override { return firstRunWindow; }
    void chooseFolder(const std::optional<std::string>& start,
                      std::function<void(std::optional<std::string>)> chosen) override {
        askedFrom = start;
        chosen(answer);
    }
    bool keyWindowIsMainOrNone() const override { return keyIsMain; }
    void closeKeyWindow() override { ++keyWindowCloses; }
    bool otherWindowsShown() const override { return others; }
    void quit() override { ++quits; }
    void closeFirstRun() override { ++firstRunCloses; }
    void confirm(const std::string& sentence, const std::string&, const std::string& yes,
                 std::function<void(bool)> answered) override {
        asked.push_back(sentence + " / " + yes);
        answered(confirmAnswer);
    }

    std::vector<std::string> asked;
    bool confirmAnswer = true;
    bool window = false;
    int shows = 0;
    bool firstRunWindow = false;
    std::optional<std::string> askedFrom, answer;
    bool keyIsMain = true;
    int keyWindowCloses = 0;
    bool others = false;
    int quits = 0;
    int firstRunCloses = 0;
};

class DelegateTest : public CentralTest {
protected:
    void SetUp() override {
        CentralTest::SetUp();
        for (const char* key : {"restoreTabs", "restoreBuild", "terminalControlOK", "phoneLinkOn"})
            Defaults::shared().remove(key);
        ::unsetenv("TARVISH_PROJECT");
        delegate = std::make_unique<AppDelegate>(app, Defaults::shared());
        delegate->setHost(&host);
    }
    void TearDown() override {
        delegate.reset();
        CentralTest::TearDown();
    }
    std::vector<std::string> projects() {
        std::vector<std::string> out;
        for (const auto& id : app->order.get()) out.push_back(app->session(id)->project);
        return out;
    }
    // The start command of each tab: still pending, or (on a machine without Claude Code)
    // named by the install offer that took its place.
    std::vector<std::optional<std::string>> commands() {
        std::vector<std::optional<std::string>> out;
        for (const auto& id : app->order.get()) {
            std::optional<std::string> command = app->session(id)->pendingCommand;
            if (!command) command = offeredCommand(*app, *app->session(id));
            out.push_back(command);
        }
        return out;
    }
    void setConfig(const std::string& json) { app->settings().replace(*JSONValue::parse(json)); }

    FakeHost host;
    std::unique_ptr<AppDelegate> delegate;
    ProjectDir dir;
};

}  // namespace

TEST(AppDelegateOptions, ReadsProjectAndAttachOnly) {
    struct Row {
        std::vector<std::string> args;
        std::optional<std::string> project;
        bool attachOnly;
    };
    const Row rows[] = {
        {{"tarvish-app"}, std::nullopt, false},
        {{"tarvish-app", "--project", "/p"}, "/p", false},
        {{"tarvish-app", "--attach-only", "--project"}, std::nullopt, true},  // last: ignored
        {{"tarvish-app", "--project", "/a", "--project", "/b"}, "/a", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.size());
        auto o = AppDelegate::parseOptions(row.args);
        EXPECT_EQ(o.project, row.project);
        EXPECT_EQ(o.attachOnly, row.attachOnly);
    }
}

TEST_F(DelegateTest, TheFirstSessionFollowsTheOrderOfChoices) {
    // Nothing handed over: the home folder, without Claude Code even when the setting says so.
    setConfig(R"({"firstRunDone":true,"launchClaude":true})");
    delegate->didFinishLaunching();
    EXPECT_EQ(projects(), std::vector<std::string>{Paths::home()});
    EXPECT_EQ(commands(), std::vector<std::optional<std::string>>{std::nullopt});
    EXPECT_EQ(host.shows, 1);  // the window factory brought the main window
    // Tabs already open: nothing more.
    delegate->launchInitialSession();
    EXPECT_EQ(app->order.get().size(), 1u);
}

TEST_F(DelegateTest, ProjectThenEnvironmentThenUpdate) {
    setConfig(R"({"firstRunDone":true,"launchClaude":true})");
    delegate->setOptions({dir.path(), false});
    ::setenv("TARVISH_PROJECT", "/elsewhere", 1);
    delegate->launchInitialSession();
    EXPECT_EQ(projects(), std::vector<std::string>{dir.path()});
    EXPECT_EQ(commands(), std::vector<std::optional<std::string>>{"claude"});
    app->closeTab(*app->session(app->order.get()[0]));

    delegate->setOptions({});
    delegate->launchInitialSession();
    EXPECT_EQ(projects(), std::vector<std::string>{"/elsewhere"});
    ::unsetenv("TARVISH_PROJECT");
}

TEST_F(DelegateTest, AttachOnlyBootsButOpensNothing) {
    delegate->setOptions({std::nullopt, true});
    delegate->didFinishLaunching();
    EXPECT_TRUE(app->order.get().empty());
    EXPECT_EQ(host.shows, 0);
}

TEST_F(DelegateTest, TheFirstRunWindowOpensFirstAndTheTerminalSetupNeverRunsAtLaunch) {
    // A fresh installation: the first-run window (whose second step does the terminal setup),
    // no tab; a host without that window opens the home shell. Neither runs the setup.
    int setups = 0;
    auto count = [&setups] {
        ++setups;
        return true;
    };
    host.firstRunWindow = true;
    delegate->services.installTerminalSetup = count;
    delegate->didFinishLaunching();
    EXPECT_TRUE(app->order.get().empty());
    EXPECT_EQ(setups, 0);
    host.firstRunWindow = false;
    DelegateTest::TearDown();
    DelegateTest::SetUp();
    delegate->services.installTerminalSetup = count;
    delegate->didFinishLaunching();
    EXPECT_EQ(projects(), std::vector<std::string>{Paths::home()});
    EXPECT_EQ(setups, 0);
    // Once set up, launches refresh the hooks.
    for (bool firstRunDone : {true, false}) {
        SCOPED_TRACE(firstRunDone);
        DelegateTest::TearDown();
        DelegateTest::SetUp();
        if (firstRunDone) setConfig(R"({"firstRunDone":true})");
        else writeFile(Paths::home() + "/.claude/commands/tarvish.md", "");
        int refreshes = 0;
        delegate->services.installClaudeHooks = [&refreshes] { ++refreshes; };
        delegate->services.installTerminalSetup = count;
        delegate->didFinishLaunching();
        EXPECT_EQ(setups, 0);
        EXPECT_EQ(refreshes, firstRunDone ? 0 : 1);
    }
    std::filesystem::remove(Paths::home() + "/.claude/commands/tarvish.md");
}

TEST_F(DelegateTest, OpenTarvishStoresTheToolsThenOpensWhatWaited) {
    host.firstRunWindow = true;
    delegate->didFinishLaunching();
    std::string a = dir.make("a"), b = dir.make("b");
    delegate->openURLs({a});
    EXPECT_EQ(delegate->pendingOpen, std::vector<std::string>{a});
    // The debug command reaches the same launch; a project given there opens first.
    ASSERT_TRUE(app->debugFirstRunLaunch);
    app->debugFirstRunLaunch({"git", "stripe"}, b);
    EXPECT_EQ(projects(), (std::vector<std::string>{b, a}));
    EXPECT_EQ(app->enabledTools.get(), (std::vector<std::string>{"git", "stripe"}));
    auto stored = JSONValue::parse(readFile(Paths::config()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->boolAt("firstRunDone"), std::optional<bool>(true));
    EXPECT_EQ(host.firstRunCloses, 1);
    // From now on links open at once.
    delegate->openURLs({a});
    EXPECT_EQ(projects().size(), 3u);
}

TEST_F(DelegateTest, OpenTarvishWithNothingToOpenShowsTheWindowOrAHomeShell) {
    // A newcomer (no known and no recent project): the main window without a tab. Someone who has
    // worked in projects: a plain shell in the home folder, without Claude Code.
    struct Row {
        const char* name;
        bool known, recent;
    } rows[] = {{"a newcomer", false, false}, {"known projects", true, false}, {"recent projects", false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DelegateTest::TearDown();
        host = FakeHost{};
        DelegateTest::SetUp();
        setConfig(R"({"launchClaude":true})");
        if (row.known) app->knownProjects().remember(dir.make("known"));
        if (row.recent) app->toolDetection().recentProjects.set({dir.make("recent")});
        host.firstRunWindow = true;
        delegate->didFinishLaunching();
        ASSERT_TRUE(app->debugFirstRunLaunch);
        app->debugFirstRunLaunch({"git"}, std::nullopt);
        EXPECT_EQ(host.firstRunCloses, 1);
        if (!row.known && !row.recent) {
            EXPECT_TRUE(app->order.get().empty());
            EXPECT_EQ(host.shows, 1) << "the main window, brought forward";
        } else {
            EXPECT_EQ(projects(), std::vector<std::string>{Paths::home()});
            EXPECT_EQ(commands(), std::vector<std::optional<std::string>>{std::nullopt});
        }
    }
    app->knownProjects().forget();
}

TEST_F(DelegateTest, TheStartCommandIsTheCoreScripts) {
    // With launchClaude, every first session, folder and Open Folder runs what the script says;
    // a script that says nothing, or launchClaude off, runs nothing.
    struct Row {
        const char* config;
        const char* script;
        std::optional<std::string> command;
    } rows[] = {
        {R"({"launchClaude":true})", "claude --model opus", "claude --model opus"},
        {R"({"launchClaude":true})", "", std::nullopt},
        {R"({"launchClaude":"true"})", "claude", std::nullopt},
        {"{}", "claude", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.config) + " " + row.script);
        DelegateTest::TearDown();
        DelegateTest::SetUp();
        // The launch reads the configuration from its file.
        writeFile(Paths::config(), row.config);
        setConfig(row.config);
        engine().string("setFirstSessionCommand", {std::string(row.script)});
        host.firstRunWindow = true;
        delegate->didFinishLaunching();
        app->debugFirstRunLaunch({"git"}, dir.make("chosen"));  // the folder of the first-run window
        delegate->openURLs({dir.make("handed")});               // a folder handed over later
        host.answer = dir.make("opened");
        delegate->newSessionInFolder();                         // Open Folder
        EXPECT_EQ(projects(), (std::vector<std::string>{dir / "chosen", dir / "handed", dir / "opened"}));
        EXPECT_EQ(commands(), (std::vector<std::optional<std::string>>(3, row.command)));
    }
}

TEST_F(DelegateTest, ClosingTheFirstRunWindowQuitsOnlyWhenNothingElseIsShown) {
    struct Row {
        const char* name;
        bool done, mainWindow, others;
        int quits;
    } rows[] = {
        {"first launch, nothing else", false, false, false, 1},
        {"first launch, another window", false, false, true, 0},
        {"first launch, the main window", false, true, false, 0},
        {"Choose Tools closed after the first run", true, false, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setConfig(row.done ? R"({"firstRunDone":true})" : "{}");
        host.window = row.mainWindow;
        host.others = row.others;
        host.quits = 0;
        delegate->firstRunDismissed();
        EXPECT_EQ(host.quits, row.quits);
        EXPECT_EQ(app->config().boolAt("firstRunDone"), row.done ? std::optional<bool>(true) : std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(Paths::config())) << "nothing stored";
    }
}

TEST_F(DelegateTest, TabsAreRememberedAndReopenedAfterAnUpdate) {
    auto a = open(dir.make("a"));
    auto b = open(dir.make("b"));
    auto outside = open(dir.make("c"));
    outside->detached = std::make_shared<DetachedTarget>("tmux", 1);
    auto bars = app->bars.get();
    bars[a->id].claudeActive = true;
    bars[a->id].claudeSessionId = "0f1e2d3c-aaaa-4bbb-8ccc-123456789abc";
    bars[b->id].claudeActive = false;
    bars[b->id].claudeSessionId = "ignored-when-inactive";
    app->bars.set(bars);
    delegate->rememberTabs();
    auto stored = Defaults::shared().get("restoreTabs");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->json(), JSONValue::array({JSONValue::object({{"project", a->project},
                                                                   {"claude", "0f1e2d3c-aaaa-4bbb-8ccc-123456789abc"}}),
                                                JSONValue::object({{"project", b->project}})})
                                  .json());
    EXPECT_EQ(Defaults::shared().getString("restoreBuild"), AppDelegate::build());

    // The same build: an ordinary restart reopens nothing.
    EXPECT_FALSE(delegate->isUpdateLaunch());
    EXPECT_FALSE(delegate->reopenAfterUpdate());

    for (const auto& id : app->order.get()) app->closeSession(*app->session(id));
    Defaults::shared().set("restoreBuild", JSONValue("0.0.1-older"));
    EXPECT_TRUE(delegate->reopenAfterUpdate());
    EXPECT_EQ(projects(), (std::vector<std::string>{a->project, b->project}));
    EXPECT_EQ(commands(), (std::vector<std::optional<std::string>>{"claude --resume 0f1e2d3c-aaaa-4bbb-8ccc-123456789abc",
                                                                    std::nullopt}));
    EXPECT_FALSE(Defaults::shared().get("restoreTabs"));
    EXPECT_EQ(Defaults::shared().getString("restoreBuild"), "0.0.1-older");
    auto log = readFile(Paths::logFile());
    EXPECT_NE(log.find("update: reopened 2 tab(s)"), std::string::npos);
}

// A crash must not lose the tabs: they are stored shortly after they change, not only at quit;
// the tabs that closing the window takes down at quit are not stored over them.
TEST_F(DelegateTest, TabsAreRememberedShortlyAfterTheyChange) {
    delegate->setOptions({std::nullopt, true});  // opens no tab of its own
    delegate->didFinishLaunching();
    auto storedCount = [] {
        auto stored = Defaults::shared().get("restoreTabs");
        return stored && stored->arrayItems() ? static_cast<int>(stored->arrayItems()->size()) : -1;
    };
    auto a = open(dir.make("a"));
    auto b = open(dir.make("b"));
    EXPECT_EQ(storedCount(), -1) << "coalesced, not stored at each change";
    MainQueue::advance(AppDelegate::tabsSaveDelaySeconds);
    EXPECT_EQ(storedCount(), 2);
    EXPECT_EQ(Defaults::shared().getString("restoreBuild"), AppDelegate::build());
    app->closeSession(*b);
    MainQueue::advance(AppDelegate::tabsSaveDelaySeconds);
    EXPECT_EQ(storedCount(), 1);

    EXPECT_TRUE(delegate->mainWindowWillClose());
    app->closeSession(*a);
    MainQueue::advance(AppDelegate::tabsSaveDelaySeconds * 2);
    EXPECT_EQ(storedCount(), 1);
}

TEST_F(DelegateTest, RememberedRecordsAreCheckedBeforeUse) {
    struct Row {
        const char* name;
        std::string stored;
        bool reopened;
        std::vector<std::optional<std::string>> commands;
    };
    const std::string p = dir.make("p");
    const Row rows[] = {
        {"semicolon", R"([{"project":")" + p + R"(","claude":"abc;rm -rf ~"}])", true, {std::nullopt}},
        {"blank", R"([{"project":")" + p + R"(","claude":"abc def"}])", true, {std::nullopt}},
        {"no project", R"([{"claude":"abc"},{"project":")" + p + R"("}])", true, {std::nullopt}},
        {"not text", R"([{"project":")" + p + R"(","claude":5}])", false, {}},
        {"not a list", R"({"project":"x"})", false, {}},
        {"empty", R"([])", false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& id : app->order.get()) app->closeSession(*app->session(id));
        Defaults::shared().set("restoreTabs", *JSONValue::parse(row.stored));
        Defaults::shared().set("restoreBuild", JSONValue("older"));
        EXPECT_EQ(delegate->reopenAfterUpdate(), row.reopened);
        EXPECT_EQ(commands(), row.commands);
        // A refused list stays where it was.
        EXPECT_EQ(Defaults::shared().get("restoreTabs").has_value(), !row.reopened);
    }
}

TEST_F(DelegateTest, ClosingTheLastWindowQuitsAndRemembersTheTabsFirst) {
    open(dir.make("a"));
    EXPECT_TRUE(delegate->shouldTerminateAfterLastWindowClosed());
    host.others = true;
    EXPECT_FALSE(delegate->mainWindowWillClose());
    EXPECT_FALSE(Defaults::shared().get("restoreTabs"));
    host.others = false;
    EXPECT_TRUE(delegate->mainWindowWillClose());
    EXPECT_EQ(Defaults::shared().get("restoreTabs")->arrayItems()->size(), 1u);
    // The window then closes every tab; quitting must not forget them.
    for (const auto& id : app->order.get()) app->closeSession(*app->session(id));
    delegate->willTerminate();
    EXPECT_EQ(Defaults::shared().get("restoreTabs")->arrayItems()->size(), 1u);

    // A tmux bar that was used once leaves nothing to keep the application for.
    Defaults::shared().set("terminalControlOK", JSONValue(true));
    EXPECT_TRUE(delegate->shouldTerminateAfterLastWindowClosed());
    Defaults::shared().remove("terminalControlOK");
    auto outside = app->makeSession("x", Paths::home());
    outside->floating = std::make_shared<SplitBarController>();
    app->adopt(outside);
    EXPECT_FALSE(delegate->shouldTerminateAfterLastWindowClosed());
    app->drop(outside->id);
}

TEST_F(DelegateTest, HandedOverURLsWaitForTheFirstRun) {
    std::string brief = "tarvishmac://open-brief?name=shop&claude=" + base64url("# Shop\nA small shop.") +
                        "&prompt=" + base64url("Build it ✓");
    std::string file = dir / "notes.txt";
    writeFile(file, "x");
    std::string a = dir.make("a"), b = dir.make("b");
    gchar* aUrl = g_filename_to_uri(a.c_str(), nullptr, nullptr);
    std::vector<std::string> urls{brief, std::string(aUrl), file, b, "tarvishmac://other?claude=eA", "https://x.test/"};
    g_free(aUrl);

    delegate->openURLs(urls);
    ASSERT_EQ(delegate->pendingBriefs.size(), 1u);
    EXPECT_EQ(delegate->pendingBriefs[0].name, "shop");
    EXPECT_EQ(delegate->pendingBriefs[0].claudeMD, "# Shop\nA small shop.");
    EXPECT_EQ(delegate->pendingBriefs[0].prompt, "Build it ✓");
    EXPECT_EQ(delegate->pendingOpen, (std::vector<std::string>{a, b}));
    EXPECT_TRUE(app->order.get().empty());

    // The first session takes what waited: the brief, then the folders as tabs in order.
    std::vector<std::string> opened;
    auto saved = NewProject::openLorvaneBrief;
    NewProject::openLorvaneBrief = [&](NewProjectContext&, const NewProject::LorvaneBrief& br) { opened.push_back(br.name); };
    delegate->launchInitialSession();
    NewProject::openLorvaneBrief = saved;
    EXPECT_EQ(opened, std::vector<std::string>{"shop"});
    EXPECT_EQ(projects(), (std::vector<std::string>{a, b}));
    EXPECT_TRUE(delegate->pendingOpen.empty());

    // After the first run, a folder opens at once (with Claude Code when the setting says so).
    setConfig(R"({"firstRunDone":true})");
    delegate->openURLs({a, b});
    EXPECT_EQ(projects(), (std::vector<std::string>{a, b, a, b}));
    EXPECT_EQ(commands().back(), std::nullopt);
}

TEST_F(DelegateTest, TabCommands) {
    auto a = open(dir.make("a"));
    auto b = open(dir.make("b"));
    auto c = open(dir.make("c"));
    app->activate(*c);
    delegate->nextTab();
    EXPECT_EQ(app->activeId.get(), a->id);
    delegate->previousTab();
    EXPECT_EQ(app->activeId.get(), c->id);

    // New tab: in the active tab's current folder, not its project folder.
    c->cwd.set("/tmp");
    delegate->newTab();
    EXPECT_EQ(projects().back(), "/tmp");

    // Close Tab closes the active tab only when the main window is the key window.
    host.keyIsMain = false;
    size_t before = app->order.get().size();
    delegate->closeActiveTab();
    EXPECT_EQ(host.keyWindowCloses, 1);
    EXPECT_EQ(app->order.get().size(), before);
    host.keyIsMain = true;
    delegate->closeActiveTab();
    EXPECT_EQ(app->order.get().size(), before - 1);
    EXPECT_TRUE(host.asked.empty()) << "no Claude Code in the tab: closed without a question";

    // A tab where Claude Code runs: the user is asked first; Cancel keeps it, Close Tab closes it.
    auto bars = app->bars.get();
    bars[*app->activeId.get()].claudeActive = true;
    app->bars.set(bars);
    before = app->order.get().size();
    host.confirmAnswer = false;
    delegate->closeActiveTab();
    EXPECT_EQ(host.asked, (std::vector<std::string>{"Close this tab? / Close Tab"}));
    EXPECT_EQ(app->order.get().size(), before);
    host.confirmAnswer = true;
    delegate->closeActiveTab();
    EXPECT_EQ(host.asked.size(), 2u);
    EXPECT_EQ(app->order.get().size(), before - 1);

    // Open Folder: starts in the last project, opens with Claude Code when the setting says so.
    setConfig(R"({"launchClaude":true})");
    host.answer = dir.make("chosen");
    std::string last = Defaults::shared().getString("lastProject");
    delegate->newSessionInFolder();
    EXPECT_EQ(host.askedFrom, std::optional<std::string>(last));
    EXPECT_EQ(projects().back(), dir / "chosen");
    EXPECT_EQ(commands().back(), std::optional<std::string>("claude"));
    host.answer.reset();
    before = app->order.get().size();
    delegate->newSessionInFolder();
    EXPECT_EQ(app->order.get().size(), before);
}

TEST_F(DelegateTest, OnlyAnOutsideTerminalTab) {
    auto outside = open(dir.make("o"));
    outside->detached = std::make_shared<DetachedTarget>("tmux", 1);
    app->activate(*outside);
    delegate->nextTab();
    EXPECT_EQ(app->activeId.get(), outside->id);
    delegate->newTab();
    EXPECT_EQ(projects().back(), Paths::home());
    // New Window with no main window: a home shell, which brings the window.
    delegate->newWindow();
    EXPECT_EQ(projects().back(), Paths::home());
}

TEST_F(DelegateTest, TextSizeSteps) {
    TextSize::shared().set(27);
    delegate->biggerText();
    delegate->biggerText();
    EXPECT_EQ(TextSize::shared().points.get(), 28);
    delegate->actualSizeText();
    EXPECT_EQ(TextSize::shared().points.get(), 13);
    delegate->smallerText();
    EXPECT_EQ(TextSize::shared().points.get(), 12);
    delegate->actualSizeText();
}

// Usage events are opt-in: absent or of another type reads as off, at start as everywhere; the
// menu's switch stores the choice in the configuration file.
TEST_F(DelegateTest, UsageSharingIsOffUntilSwitchedOn) {
    EXPECT_FALSE(delegate->usageSharedAtStart());
    setConfig(R"({"shareUsage":false})");
    EXPECT_FALSE(delegate->usageSharedAtStart());
    setConfig(R"({"shareUsage":"no"})");
    EXPECT_FALSE(delegate->usageSharedAtStart());
    setConfig(R"({"shareUsage":true})");
    EXPECT_TRUE(delegate->usageSharedAtStart());

    setConfig(R"({"docApp":"gedit"})");
    Analytics::shared().start(app->windowContext().weak_from_this());
    EXPECT_TRUE(delegate->toggleUsage(false));
    auto saved = JSONValue::parse(test::readFile(Paths::config()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->boolAt("shareUsage"), std::optional<bool>(true));
    EXPECT_EQ(saved->stringAt("docApp"), std::optional<std::string>("gedit"));
    EXPECT_FALSE(delegate->toggleUsage(true));
    EXPECT_EQ(JSONValue::parse(test::readFile(Paths::config()))->boolAt("shareUsage"), std::optional<bool>(false));
    EXPECT_FALSE(delegate->usageSharedAtStart());
}

// The configuration is read before anything at start-up asks for a setting: the menu's check
// mark for usage sharing is made before the launch, and the update service asks the configured
// site as soon as it starts, before the state boots.
TEST_F(DelegateTest, TheSettingsAreReadBeforeTheMenuAndTheUpdateServiceAskForThem) {
    writeFile(Paths::config(), R"({"shareUsage":true,"siteURL":"http://127.0.0.1:9/"})");
    auto fresh = [] {
        auto state = AppState::create(std::make_unique<CoreEngine>(stubScript()));
        state->services = AppState::Services::inert();
        return state;
    };
    {
        auto state = fresh();
        AppDelegate starting(state, Defaults::shared());
        EXPECT_TRUE(starting.usageSharedAtStart()) << "the menu is built before the launch";
    }
    auto state = fresh();
    AppDelegate starting(state, Defaults::shared());
    starting.setHost(&host);
    std::optional<std::string> siteAtStart;
    starting.services.startUpdates = [&] { siteAtStart = state->config().stringAt("siteURL").value_or("(none)"); };
    starting.didFinishLaunching();
    EXPECT_EQ(siteAtStart, std::optional<std::string>("http://127.0.0.1:9/"));
    for (const auto& id : std::vector<std::string>(state->order.get()))
        if (auto s = state->session(id)) state->closeSession(*s);
}

// The start's network asks (the update service with its quiet check, the catalog fetch) wait
// while the window host holds the start-up gate, and run, in order, once the first window drew;
// what needs no network (the update site, the cached catalog) is in place before.
TEST_F(DelegateTest, TheNetworkAsksOfTheStartWaitForTheFirstWindow) {
    // An updater that notes its start and its background checks.
    struct Updater : UpdateBackend {
        explicit Updater(std::vector<std::string>& log) : log(log) {}
        bool enabled() const override { return true; }
        void start(Updates&) override { log.push_back("updater:start"); }
        void checkInBackground() override { log.push_back("updater:check"); }
        bool canCheck() const override { return true; }
        void checkInteractively() override {}
        std::vector<std::string>& log;
    };
    std::vector<std::string> log;
    auto& updates = Updates::shared();
    updates.reset();
    updates.setBackend(std::make_unique<Updater>(log));
    // An empty catalog address: the fetch ends at once with "no catalog", asking nobody.
    writeFile(Paths::config(), R"({"catalogURL":""})");
    auto state = AppState::create(std::make_unique<CoreEngine>(stubScript()));
    const AppState::Services standard = state->services;
    state->services = AppState::Services::inert();
    state->services.loadCatalog = [&](AppState& app) {
        standard.loadCatalog(app);
        log.push_back("catalog:loaded");
        app.catalog()->refreshed.connect([&](std::optional<std::string> said) { log.push_back("catalog:" + said.value_or("")); });
    };
    state->services.refreshCatalog = standard.refreshCatalog;
    AppDelegate starting(state, Defaults::shared());
    starting.setHost(&host);
    const auto launch = AppDelegate::LaunchServices::standard();
    starting.services = AppDelegate::LaunchServices{};
    starting.services.startUpdates = launch.startUpdates;
    starting.services.checkUpdatesQuietly = launch.checkUpdatesQuietly;

    FirstWindow::hold();
    starting.didFinishLaunching();
    EXPECT_EQ(log, std::vector<std::string>{"catalog:loaded"}) << "nothing asks the network before the window";
    EXPECT_TRUE(updates.site) << "the update site is known from the start";
    updates.site = [] { return std::optional<std::string>(); };  // no minimum check from a test
    FirstWindow::shown();
    EXPECT_EQ(log, (std::vector<std::string>{"catalog:loaded", "updater:start", "updater:check", "catalog:no catalog"}));

    FirstWindow::reset();
    updates.reset();
    for (const auto& id : std::vector<std::string>(state->order.get()))
        if (auto s = state->session(id)) state->closeSession(*s);
}
