// The central state's start-up order, the bar refresh, the core script's path callback and
// the two observed settings.
#include "app/AppState.hpp"
#include "core/ButtonStore.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "CentralHarness.hpp"
#include "app/SocketServer.hpp"
#include "core/BarModel.hpp"
#include "sessions/DetachedTarget.hpp"
#include "sessions/Modes.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// Boot with every neighbour replaced by a recorder that also notes what the state already did
// when the neighbour was reached.
struct BootRecorder {
    std::vector<std::string> log;
    Status serverResult = okStatus();
    std::string staleSocket;

    AppState::Services services() {
        AppState::Services s;
        s.loadCatalog = [this](AppState& app) {
            log.push_back("catalog:load tools=" + std::to_string(app.enabledTools.get().size()));
        };
        s.refreshCatalog = [this](AppState& app) {
            log.push_back("catalog:refresh version=" + app.catalogVersion.get());
        };
        s.seedProjects = [this](AppState& app) {
            log.push_back("projects:seed buttons=" + std::to_string(app.buttons().user().size()));
        };
        s.watchTerminals = [this](AppState&) { log.push_back("terminals:watch"); };
        s.startServer = [this](SocketServer& server) {
            log.push_back(std::string("server:start stale=") + (std::filesystem::exists(staleSocket) ? "yes" : "no") +
                          " path=" + server.path());
            return serverResult;
        };
        s.startAnalytics = [this](AppState&) {
            log.push_back(std::string("analytics:start stale=") + (std::filesystem::exists(staleSocket) ? "yes" : "no"));
        };
        s.startActivity = [this](AppState&) { log.push_back("activity:start"); };
        return s;
    }
};

class BootTest : public CentralTest {
protected:
    void SetUp() override {
        CentralTest::SetUp();
        Paths::ensure();
        test::writeFile(Paths::config(), R"({"tools":["git","npm"]})");
        test::writeFile(Paths::userButtons(), R"([{"id":"U1","scope":"user"}])");
        // A socket file of a run whose process is gone (pid 2^22 + 1 is above the kernel's limit).
        recorder.staleSocket = Paths::runDir() + "/mac-4194305.sock";
        test::writeFile(recorder.staleSocket, "");
        fresh = AppState::create(std::make_unique<CoreEngine>(stubScript()));
        fresh->services = recorder.services();
    }
    void TearDown() override {
        fresh.reset();
        std::error_code ec;
        std::filesystem::remove(Paths::config(), ec);
        std::filesystem::remove(Paths::userButtons(), ec);
        std::filesystem::remove(recorder.staleSocket, ec);
        CentralTest::TearDown();
    }
    BootRecorder recorder;
    std::shared_ptr<AppState> fresh;
};

}  // namespace

TEST_F(BootTest, StepsRunInOrderThroughTheNeighbours) {
    fresh->boot();
    const std::string socket = Paths::runDir() + "/mac-" + std::to_string(::getpid()) + ".sock";
    EXPECT_EQ(recorder.log, (std::vector<std::string>{
                                "catalog:load tools=2",              // configuration read first
                                "catalog:refresh version=stub-catalog-1",  // tools and version read
                                "projects:seed buttons=1",           // the user's buttons read
                                "terminals:watch",
                                "server:start stale=yes path=" + socket,
                                "analytics:start stale=no",          // stale sockets removed
                                "activity:start",
                            }));
    EXPECT_EQ(fresh->socketPath(), socket);
    EXPECT_EQ(fresh->enabledTools.get(), (std::vector<std::string>{"git", "npm"}));

    // The host's callbacks reach this state: the script's path question is answered.
    ProjectDir project;
    auto s = fresh->newSession(project.path());
    test::writeFile(project / "a.txt", "x");
    auto answer = JSONValue::parse(fresh->engine().string("ask", {s->id, "a.txt"}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->boolAt("exists"), true);

    fresh->boot();  // a second boot does nothing
    EXPECT_EQ(recorder.log.size(), 7u);
}

TEST_F(BootTest, SocketFailureOnlyLogsAndTheShellsStillGetThePath) {
    recorder.serverResult = TarvishError("bind failed: Address already in use");
    ::testing::internal::CaptureStderr();
    fresh->boot();
    std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Tarvish socket failed: bind failed: Address already in use"), std::string::npos) << logged;
    ASSERT_EQ(recorder.log.size(), 7u);
    EXPECT_EQ(recorder.log[6], "activity:start");

    ProjectDir project;
    auto s = fresh->newSession(project.path());
    auto& term = static_cast<HeadlessTerminal&>(*s->terminal);
    ASSERT_TRUE(term.launched);
    const auto& env = term.launched->env;
    EXPECT_NE(std::find(env.begin(), env.end(), "TARVISH_SOCKET=" + fresh->socketPath()), env.end());
}

// The next launch starts the activity monitor, which clears listen-only: it never survives a
// restart, neither the flag files nor the kept messages.
using LaunchTest = CentralTest;

TEST_F(LaunchTest, ListenOnlyNeverSurvivesALaunch) {
    Modes::useSessions(app->sessionContext());
    Modes::clearListen();
    ProjectDir project;
    auto session = open(project.path());
    Modes::setListen(true, session->id);
    Modes::hold(session->id, "kept");
    ASSERT_TRUE(Modes::listening(session->id));
    ASSERT_TRUE(std::filesystem::exists(Modes::listenFlag(session->id)));
    auto next = AppState::create(std::make_unique<CoreEngine>(test::stubScript()));
    auto startActivity = next->services.startActivity;
    next->services = AppState::Services::inert();
    next->services.startActivity = startActivity;
    next->boot();
    EXPECT_FALSE(Modes::listening(session->id));
    EXPECT_FALSE(std::filesystem::exists(Modes::listenFlag(session->id)));
    EXPECT_TRUE(Modes::held(session->id).empty());
    Modes::clearListen();
    Modes::useSessions({});
}

using BarRefreshTest = CentralTest;

TEST_F(BarRefreshTest, PublishesOnlyWhenSomeBarDiffers) {
    int published = 0;
    auto connection = app->bars.changed().connect([&](const auto&) { ++published; });

    engine().string("notify");
    MainQueue::drain();
    EXPECT_EQ(published, 0) << "no session, no bars: nothing to publish";

    ProjectDir project;
    auto a = open(project.make("a"));
    auto b = open(project.make("b"));
    engine().string("notify");
    MainQueue::drain();
    EXPECT_EQ(published, 1) << "two new bars";
    EXPECT_EQ(app->bars.get().size(), 2u);

    engine().string("notify");
    MainQueue::drain();
    EXPECT_EQ(published, 1) << "equal bars publish nothing";

    engine().string("setBar", {a->id, R"({"sessionId":")" + a->id +
                                          R"(","claudeActive":true,"pinned":[],"contextual":[],"heldTakeovers":0})"});
    MainQueue::drain();
    EXPECT_EQ(published, 2) << "one changed bar, one publication";
    EXPECT_TRUE(app->bars.get().at(a->id).claudeActive);
    EXPECT_TRUE(a->lastClaudeActive);
    EXPECT_FALSE(b->lastClaudeActive);

    // An answer that does not decode blanks that bar, like any other change.
    engine().string("setBar", {b->id, R"({"claudeActive":1})"});
    MainQueue::drain();
    EXPECT_EQ(published, 3);
    EXPECT_EQ(app->bars.get().at(b->id), BarModel::empty());

    app->closeTab(*b);
    engine().string("notify");
    MainQueue::drain();
    EXPECT_EQ(app->bars.get().count(b->id), 0u) << "a closed session's bar drops out";
    connection.disconnect();
}

// A change report that names a tab rebuilds and publishes that tab's bar alone; reports gathered
// before one notice rebuild each tab they name once, and one that names none rebuilds every bar.
TEST_F(BarRefreshTest, AReportNamingATabRebuildsThatTabOnly) {
    ProjectDir project;
    auto a = open(project.make("a"));
    auto b = open(project.make("b"));
    engine().string("notify");
    MainQueue::drain();
    std::vector<std::string> woken;
    auto connection = app->bars.entryChanged().connect([&](const std::string& id) { woken.push_back(id); });
    auto built = [&, from = engine().barsBuilt()]() mutable {
        auto n = engine().barsBuilt() - from;
        from = engine().barsBuilt();
        return n;
    };

    engine().string("setTabBar", {a->id, R"({"sessionId":")" + a->id +
                                             R"(","claudeActive":true,"pinned":[],"contextual":[],"heldTakeovers":0})"});
    MainQueue::drain();
    EXPECT_EQ(built(), 1u);
    EXPECT_EQ(woken, std::vector<std::string>{a->id});
    EXPECT_TRUE(app->bars.get().at(a->id).claudeActive);
    EXPECT_TRUE(a->lastClaudeActive);

    engine().string("notifyTab", {a->id});
    engine().string("notifyTab", {b->id});
    engine().string("notifyTab", {a->id});
    MainQueue::drain();
    EXPECT_EQ(built(), 2u) << "each named tab once";
    engine().string("notifyTab", {a->id});
    engine().string("notify");
    MainQueue::drain();
    EXPECT_EQ(built(), 2u) << "a report naming no tab: every bar";
    engine().string("notifyTab", {"closed-tab"});
    MainQueue::drain();
    EXPECT_EQ(built(), 0u) << "a tab that is not open has no bar";
    EXPECT_EQ(woken, std::vector<std::string>{a->id}) << "unchanged bars wake no one";
    connection.disconnect();
}

class ResolveTest : public CentralTest {
protected:
    std::optional<JSONValue> ask(const std::string& session, const std::string& path) {
        auto answer = app->resolve(session, path);
        if (!answer) return std::nullopt;
        return JSONValue::parse(*answer);
    }
};

TEST_F(ResolveTest, CandidatesFollowTheCurrentFolderThenTheProject) {
    ProjectDir project;
    const std::string root = project.path();
    test::writeFile(root + "/sub/src/a.c", "a");
    test::writeFile(root + "/src/b.c", "b");
    auto s = open(root);
    s->cwd.set(root + "/sub");

    struct Row {
        const char* name;
        std::string path;
        std::string abs;
        bool exists;
        bool isDir;
    } rows[] = {
        {"under the current folder", "src/a.c", root + "/sub/src/a.c", true, false},
        {"else under the project", "src/b.c", root + "/src/b.c", true, false},
        {"a folder", "src", root + "/sub/src", true, true},
        {"missing: the current-folder path", "src/none.c", root + "/sub/src/none.c", false, false},
        {"dots standardised", "./src/../src//a.c", root + "/sub/src/a.c", true, false},
        {"absolute inside", root + "/src/b.c", root + "/src/b.c", true, false},
        {"outside every project: refused", "/etc/hostname", "/etc/hostname", false, false},
        {"climbing out: refused", "../../../../../../../../etc/hostname", "/etc/hostname", false, false},
        {"home folder path", "~/notes.md", Paths::home() + "/notes.md", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto answer = ask(s->id, row.path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->stringAt("abs"), row.abs);
        EXPECT_EQ(answer->boolAt("exists"), row.exists);
        EXPECT_EQ(answer->boolAt("isDir"), row.isDir);
        EXPECT_EQ(answer->objectItems()->size(), 3u);
    }
    EXPECT_FALSE(ask(s->id, ""));
    EXPECT_FALSE(ask("no-such-session", "src/a.c"));
}

TEST_F(ResolveTest, GuardedFileIsReportedMissingUntilItsProjectIsATab) {
    TempDir home;
    app->privacyPlaces = Privacy::Places::forHome(home.path(), {});
    const std::string project = home.path() + "/Documents/proj";
    test::writeFile(project + "/notes.md", "n");

    // An outside-terminal session on that project: the file is guarded.
    auto outside = app->makeSession("outside-1", project);
    outside->detached = std::make_shared<DetachedTarget>("tmux", 1);
    app->adopt(outside);
    EXPECT_EQ(ask(outside->id, "notes.md")->boolAt("exists"), false);

    open(project);  // the user opens the same project in a tab
    EXPECT_EQ(ask(outside->id, "notes.md")->boolAt("exists"), true);
}

using ObservedSettingsTest = CentralTest;

TEST_F(ObservedSettingsTest, BubblesAlwaysStoreShowAllOnlyOnChange) {
    ProjectDir project;
    auto s = open(project.path());
    auto& term = terminalOf(*s);
    ASSERT_TRUE(app->bubbles()) << "on by default";

    app->setBubbles(true);
    EXPECT_EQ(term.bubbleRefreshes, 1) << "an unchanged value still refreshes the overlays";
    EXPECT_EQ(Defaults::shared().get("bubbles"), JSONValue(true)) << "and is stored";
    app->setBubbles(false);
    EXPECT_EQ(term.bubbleRefreshes, 2);
    EXPECT_EQ(Defaults::shared().get("bubbles"), JSONValue(false));

    app->setShowAll(false);
    EXPECT_FALSE(Defaults::shared().get("showAll.TarvishMain")) << "unchanged: nothing written";
    app->setShowAll(true);
    EXPECT_EQ(Defaults::shared().get("showAll.TarvishMain"), JSONValue(true));
}

TEST_F(ObservedSettingsTest, CreationReadsRememberedSettingsAndDropsHelperFolders) {
    ProjectDir project;
    JSONValue::Array stored{JSONValue(project.path()), JSONValue("/tmp/scratch"),
                            JSONValue(project.path() + "/.claude/worktrees/x")};
    Defaults::shared().set("tarvishProjects", JSONValue(stored));
    Defaults::shared().set("bubbles", false);
    Defaults::shared().set("showAll.TarvishMain", true);
    auto state = AppState::create(std::make_unique<CoreEngine>(stubScript()));
    EXPECT_EQ(state->knownProjects().list(), std::vector<std::string>{project.path()});
    EXPECT_FALSE(state->bubbles());
    EXPECT_TRUE(state->showAll());
}

TEST_F(ObservedSettingsTest, CatalogNoticeReadsToolsAgain) {
    engine().string("setTools", {R"([{"id":"git","name":"Git","color":"#F05032","pill":"git","requires":[]}])"});
    ::testing::internal::CaptureStderr();
    app->catalogChanged("7", "cache");
    std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(app->tools.get().size(), 1u);
    EXPECT_EQ(app->catalogVersion.get(), "7");
    EXPECT_NE(logged.find("Tarvish catalog 7 loaded from cache"), std::string::npos);
}

// A script without the functions (or one that throws) answers the text "undefined"; it must
// never become a catalog version or a context pack for Claude.
TEST(AppStateScript, MissingFunctionsGiveEmptyTexts) {
    TempDir dir;
    writeFile(dir / "core.js", "globalThis.Tarvish = { version: 'bare' };");
    auto app = AppState::create(std::make_unique<CoreEngine>(dir / "core.js"));
    app->services = AppState::Services::inert();
    ::testing::internal::CaptureStderr();
    app->boot();
    EXPECT_EQ(app->catalogVersion.get(), "");
    std::optional<std::string> pack;
    app->buildContextPack([&](std::string text) { pack = std::move(text); });
    EXPECT_TRUE(MainQueue::runUntil([&] { return pack.has_value(); }, 30));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(pack, std::optional<std::string>(""));
}
