// Opening sessions, the active tab and the next-tab rule, closing, and the shell's end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "CentralHarness.hpp"
#include "InstallOffer.hpp"
#include "core/BarModel.hpp"
#include "core/Settings.hpp"
#include "platform/ClaudeBinary.hpp"
#include "windows/Analytics.hpp"
#include "windows/WindowContext.hpp"
#include "../support/WaitUntil.hpp"

using namespace tarvish;
using namespace tarvish::test;

using SessionsTest = CentralTest;

TEST_F(SessionsTest, OpeningRegistersTellsTheScriptAndStartsTheShell) {
    ProjectDir dir;
    std::vector<std::string> windowCalls;
    app->windowFactory = [&](Session& s) { windowCalls.push_back(s.id); };
    auto s = open(dir.path(), "make test");

    EXPECT_EQ(s->id.size(), 36u);
    EXPECT_EQ(s->id, [&] { std::string l = s->id; for (auto& c : l) c = static_cast<char>(std::tolower(c)); return l; }());
    EXPECT_EQ(app->order.get(), std::vector<std::string>{s->id});
    EXPECT_EQ(app->activeId.get(), s->id);
    EXPECT_EQ(app->recentTabs.get(), std::vector<std::string>{s->id});
    ASSERT_TRUE(app->ui(s->id));
    EXPECT_EQ(windowCalls, std::vector<std::string>{s->id});
    EXPECT_EQ(s->cwd.get(), dir.path());
    EXPECT_EQ(s->title.get(), dir.path().substr(dir.path().rfind('/') + 1));
    EXPECT_EQ(s->pendingCommand, std::optional<std::string>("make test")) << "typed at the first folder report";
    EXPECT_EQ(callNames(), (std::vector<std::string>{"openSession", "resolveMoments", "setButtons", "setActive", "setBusy"}));
    EXPECT_EQ(calls("openSession")[0][2].string(), dir.path());
    EXPECT_EQ(Defaults::shared().getString("lastProject"), dir.path());

    auto& term = terminalOf(*s);
    ASSERT_TRUE(term.launched) << "the shell started";
    EXPECT_EQ(term.launchedIn, dir.path());
    const auto& env = term.launched->env;
    EXPECT_NE(std::find(env.begin(), env.end(), "TARVISH_SESSION=" + s->id), env.end());
}

TEST_F(SessionsTest, ClaudeWithoutClaudeCodeBecomesTheInstallOffer) {
    if (ClaudeBinary::find()) GTEST_SKIP() << "Claude Code is installed on this machine";
    ProjectDir dir;
    struct Row {
        const char* command;
        bool offered;
    } rows[] = {{"claude", true}, {"claude --resume 1234", true}, {"claudette", false}, {"npm test", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        auto s = open(dir.path(), row.command);
        EXPECT_EQ(s->pendingCommand.has_value(), !row.offered);
        EXPECT_EQ(offeredCommand(*app, *s), row.offered ? std::optional<std::string>(row.command) : std::nullopt);
        EXPECT_TRUE(terminalOf(*s).launched) << "the shell starts either way";
    }
}

TEST_F(SessionsTest, ClosingTabsChoosesTheNextTab) {
    ProjectDir dir;
    auto a = open(dir.make("a"));
    auto b = open(dir.make("b"));
    auto c = open(dir.make("c"));

    app->select(*b);
    app->closeTab(*b);
    EXPECT_EQ(app->order.get(), (std::vector<std::string>{a->id, c->id}));
    EXPECT_EQ(app->activeId.get(), c->id) << "the tab that moved into B's place";

    app->closeTab(*c);
    EXPECT_EQ(app->activeId.get(), a->id) << "closing the active last tab selects the new last";

    auto d = open(dir.make("d"));
    app->select(*a);
    app->closeTab(*d);
    EXPECT_EQ(app->activeId.get(), a->id) << "closing another tab keeps the active one";

    app->closeTab(*a);
    EXPECT_FALSE(app->activeId.get()) << "closing the only tab leaves no active id";
    EXPECT_TRUE(app->order.get().empty());
    EXPECT_TRUE(app->sessionCount() == 0);
}

TEST_F(SessionsTest, ClosingASessionEndsItsShellAndForgetsItsSessionButtons) {
    ProjectDir dir;
    auto a = open(dir.make("a"));
    auto b = open(dir.make("b"));
    app->buttons().setSession({JSONValue::object({{"id", "S1"}, {"sessionId", a->id}}),
                              JSONValue::object({{"id", "S2"}, {"sessionId", b->id}}), JSONValue("not-an-object")});
    app->buttons().setUser({JSONValue::object({{"id", "U1"}})});
    engine().string("clearCalls");

    app->closeSession(*a);
    EXPECT_EQ(terminalOf(*a).terminations, 1);
    EXPECT_EQ(app->activeId.get(), b->id) << "closeSession leaves the active id alone";
    EXPECT_FALSE(app->session(a->id));
    EXPECT_FALSE(app->ui(a->id));
    EXPECT_EQ(app->buttons().session().size(), 2u);
    EXPECT_EQ(callNames(), (std::vector<std::string>{"closeSession", "resolveMoments", "setButtons"}));
    auto pushed = JSONValue::parse(*calls("setButtons")[0][1].string());
    ASSERT_TRUE(pushed);
    std::vector<std::string> ids;
    for (const auto& b : *pushed->arrayItems()) ids.push_back(b.stringOr("id", "?"));
    EXPECT_EQ(ids, (std::vector<std::string>{"U1", "S2", "?"}));

    app->closeSession(*a);  // twice: only repeats the notices
    EXPECT_EQ(app->sessionCount(), 1u);
}

TEST_F(SessionsTest, ActivationKeepsRecentTabsAndTellsTheScript) {
    ProjectDir dir;
    auto a = open(dir.make("a"));
    auto b = open(dir.make("b"));
    EXPECT_EQ(app->recentTabs.get(), (std::vector<std::string>{b->id, a->id}));
    int published = 0;
    auto connection = app->recentTabs.changed().connect([&](const auto&) { ++published; });
    engine().string("clearCalls");

    app->activate(*b);
    EXPECT_EQ(published, 0) << "already first: not republished";
    EXPECT_EQ(callNames(), (std::vector<std::string>{"setActive", "setBusy"}));
    EXPECT_EQ(calls("setBusy")[0][1].boolean(), false);

    app->ui(a->id)->setMode(SessionUI::Mode::tool("git"));
    app->activate(*a);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(app->recentTabs.get(), (std::vector<std::string>{a->id, b->id}));
    EXPECT_EQ(calls("setBusy")[1][1].boolean(), true) << "a bar that is not idle is busy";
    connection.disconnect();
}

// Each tab the state opens has its bar controller's modes reported to the usage events, while the
// user shares.
TEST_F(SessionsTest, EveryModeSetOnAnOpenedTabIsReported) {
    ProjectDir dir;
    Analytics& analytics = Analytics::shared();
    analytics.reset();
    app->settings().replace(JSONValue::object({{"shareUsage", true}}));
    analytics.start(app->windowContext().weak_from_this());
    auto s = open(dir.path());
    engine().string("clearCalls");
    app->ui(s->id)->setMode(SessionUI::Mode::proposal());
    EXPECT_EQ(calls("usageSeen").size(), 1u);
    app->ui(s->id)->setMode(SessionUI::Mode::idle());
    EXPECT_EQ(calls("usageSeen").size(), 2u);
    analytics.reset();
}

TEST_F(SessionsTest, SelectFocusesTheTerminalOnTheNextTurn) {
    ProjectDir dir;
    auto s = open(dir.path());
    auto& term = terminalOf(*s);
    term.windowed = true;
    app->select(*s);
    EXPECT_EQ(term.focuses, 0);
    MainQueue::drain();
    EXPECT_EQ(term.focuses, 1);
}

TEST_F(SessionsTest, AnEndedShellShowsTheToastAndKeepsTheTab) {
    ProjectDir dir;
    auto s = open(dir.path());
    terminalOf(*s).onExited(0);
    MainQueue::drain();
    EXPECT_TRUE(s->exited.get());
    EXPECT_EQ(app->ui(s->id)->toastText.get(), std::optional<std::string>("Shell exited — close this tab or open a new one"));
    EXPECT_FALSE(app->ui(s->id)->toastIsError);
    EXPECT_EQ(app->order.get(), std::vector<std::string>{s->id});
    MainQueue::advance(3.1);
    EXPECT_FALSE(app->ui(s->id)->toastText.get()) << "goes away by itself";
}

// Opening a project removes the temporary files that interrupted writes left in what the
// application writes there (.tarvish and .claude); a write still going on (a new file) keeps its
// file, and a .tarvish that links out of the project is not followed.
TEST_F(SessionsTest, OpeningAProjectSweepsItsInterruptedWrites) {
    ProjectDir dir, elsewhere;
    namespace fs = std::filesystem;
    auto age = [](const std::string& path) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    const std::string project = dir / "p";
    fs::create_directories(project + "/.tarvish/shares");
    fs::create_directories(project + "/.claude");
    const std::vector<std::string> old = {project + "/.tarvish/buttons.json.tmp-AbC123",
                                          project + "/.tarvish/shares/s.json.tmp-QwErTy",
                                          project + "/.claude/settings.local.json.tmp-Zz9999"};
    for (const auto& f : old) {
        writeFile(f, "{");
        age(f);
    }
    writeFile(project + "/.tarvish/prompt.md.tmp-Fresh1", "now");
    writeFile(project + "/notes.txt.tmp-AbC123", "the user's own");
    age(project + "/notes.txt.tmp-AbC123");

    // A second project whose .tarvish is a link to a folder outside it.
    const std::string linked = dir / "q";
    fs::create_directories(linked + "/.claude");
    writeFile(elsewhere / "x.tmp-AbC123", "not ours");
    age(elsewhere / "x.tmp-AbC123");
    fs::create_symlink(elsewhere.path(), linked + "/.tarvish");
    writeFile(linked + "/.claude/s.tmp-AbC123", "{");
    age(linked + "/.claude/s.tmp-AbC123");

    open(project);
    open(linked);
    auto gone = [&] {
        for (const auto& f : old)
            if (fs::exists(f)) return false;
        return !fs::exists(linked + "/.claude/s.tmp-AbC123");  // .claude is swept after .tarvish
    };
    EXPECT_TRUE(test::waitUntil(gone));
    EXPECT_TRUE(fs::exists(project + "/.tarvish/prompt.md.tmp-Fresh1")) << "a write going on now";
    EXPECT_TRUE(fs::exists(project + "/notes.txt.tmp-AbC123")) << "outside what the application writes";
    EXPECT_TRUE(fs::exists(elsewhere / "x.tmp-AbC123")) << "the link is not followed";
}
