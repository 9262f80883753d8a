// The watcher against private tmux servers: a pane runs a copy of `sleep` named claude in the
// project folder, a second tmux server's pane is the terminal a client of the first one is
// attached on (the user looking at it). The central state is the real one.
#include <filesystem>
#include <set>

#include "../app/PromptsHarness.hpp"
#include "../support/TmuxServer.hpp"
#include "TraceCount.hpp"
#include "outside/SplitBarController.hpp"
#include "outside/TerminalWatch.hpp"
#include "outside/Tmux.hpp"
#include "platform/Defaults.hpp"

namespace tarvish::test {
namespace {

// A copy of sleep under another name, so that its process is named that.
std::string sleeper(const TempDir& dir, const std::string& name) {
    const std::string path = dir.path() + "/" + name;
    std::filesystem::copy_file("/bin/sleep", path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

class TerminalWatchTest : public PromptsTest {
protected:
    void SetUp() override {
        PromptsTest::SetUp();
        Defaults::shared().set("terminalControlOK", JSONValue(true));
        std::filesystem::remove(Paths::tarvishDir() + "/hidden");
    }
    void TearDown() override {
        client.reset();
        PromptsTest::TearDown();
    }
    // A client of the server attached on a terminal of its own: the pane in front.
    void look(const TmuxServer& at) {
        client = std::make_unique<TmuxServer>("looker", std::vector<std::string>{"env", "-u", "TMUX", "tmux", "-S", at.socket(), "attach"});
        ASSERT_TRUE(client->ok());
        ASSERT_TRUE(MainQueue::runUntil([&] { return !at.tmux({"list-clients"}).out.empty(); }, 10));
    }
    // One look, waited for until it came back.
    void tick(TerminalWatch& watch) {
        watch.tick();
        EXPECT_TRUE(MainQueue::runUntil([&] { return !watch.looking(); }, 20));
    }
    // The sessions whose bar follows the pane.
    size_t barsOn(std::uint32_t pane) {
        size_t n = 0;
        for (const auto& id : app->floatingIds())
            if (app->session(id)->floating->termId == pane) ++n;
        return n;
    }

    TempDir bin;
    std::unique_ptr<TmuxServer> client;
};

TEST_F(TerminalWatchTest, ClaudeInThePaneInFrontGetsOneBar) {
    TmuxServer server("watched", {sleeper(bin, "claude"), "600"}, project.path());
    ASSERT_TRUE(server.ok());
    const std::uint32_t pane = *Tmux::paneNumber(server.pane("#{pane_id}"));
    TerminalWatch watch(app, false);

    tick(watch);
    EXPECT_EQ(barsOn(pane), 0u) << "nobody looks at the pane";
    look(server);

    Defaults::shared().set("terminalControlOK", JSONValue(false));
    tick(watch);
    EXPECT_EQ(barsOn(pane), 0u) << "tmux was never reached";
    Defaults::shared().set("terminalControlOK", JSONValue(true));
    writeFile(Paths::tarvishDir() + "/hidden", "");
    tick(watch);
    EXPECT_EQ(barsOn(pane), 0u) << "hidden";
    std::filesystem::remove(Paths::tarvishDir() + "/hidden");

    tick(watch);
    EXPECT_EQ(traceCount("watch: claude in window " + std::to_string(pane)), 1);
    ASSERT_EQ(barsOn(pane), 1u);
    auto attached = app->session(app->floatingIds().front());
    EXPECT_EQ(attached->project, project.path());
    EXPECT_EQ(attached->tty, std::optional<std::string>(server.pane("#{pane_tty}")));
    EXPECT_EQ(attached->detached->pid, server.pid());

    MainQueue::advance(30);
    tick(watch);
    EXPECT_EQ(barsOn(pane), 1u) << "a followed pane is not asked about again";
    EXPECT_EQ(traceCount("watch: claude in window " + std::to_string(pane)), 1);
}

// Pane numbers count within one server: Claude Code in %0 of two servers gets two bars, and
// neither takes the other's place.
TEST_F(TerminalWatchTest, PanesOfTheSameNumberInTwoServersAreTwoPanes) {
    TempDir otherBin;
    TmuxServer first("first", {sleeper(bin, "claude"), "600"}, project.path());
    TmuxServer second("second", {sleeper(otherBin, "claude"), "600"}, project.path());
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_EQ(first.pane("#{pane_id}"), second.pane("#{pane_id}")) << "both servers number from %0";
    look(first);
    TmuxServer secondLooker("second-looker",
                            {"env", "-u", "TMUX", "tmux", "-S", second.socket(), "attach"});
    ASSERT_TRUE(secondLooker.ok());
    ASSERT_TRUE(MainQueue::runUntil([&] { return !second.tmux({"list-clients"}).out.empty(); }, 10));

    const int replaced = traceCount("why=same window, new claude");
    TerminalWatch watch(app, false);
    tick(watch);
    std::set<std::string> sockets;
    for (const auto& id : app->floatingIds()) sockets.insert(app->session(id)->floating->paneId()->socket);
    EXPECT_EQ(sockets, (std::set<std::string>{first.socket(), second.socket()}));
    EXPECT_EQ(traceCount("why=same window, new claude"), replaced);

    // Attached again on the first server's pane: only that server's bar is replaced.
    const std::string firstTty = first.pane("#{pane_tty}");
    ASSERT_TRUE(app->attachSession(project.path(), "tmux", true, "auto", std::nullopt, firstTty));
    EXPECT_EQ(traceCount("why=same window, new claude"), replaced + 1);
    sockets.clear();
    for (const auto& id : app->floatingIds()) sockets.insert(app->session(id)->floating->paneId()->socket);
    EXPECT_EQ(sockets, (std::set<std::string>{first.socket(), second.socket()}));
    EXPECT_EQ(app->floatingIds().size(), 2u);
}

TEST_F(TerminalWatchTest, APaneWithoutClaudeIsAskedAgainOnlyAfterItsBackOffAndNothingPilesUp) {
    TmuxServer server("shell", {sleeper(bin, "claudex"), "600"}, project.path());
    ASSERT_TRUE(server.ok());
    look(server);
    TerminalWatch watch(app, false);
    tick(watch);
    EXPECT_EQ(watch.checkedCount(), 1u);
    EXPECT_TRUE(app->floatingIds().empty()) << "claudex is not claude";

    // The pane goes away; its entry goes once its back-off has passed.
    client.reset();
    MainQueue::advance(TerminalWatch::checkAgainAfter + 0.1);
    tick(watch);
    EXPECT_EQ(watch.checkedCount(), 0u);
    EXPECT_EQ(watch.attemptedCount(), 0u);
}

TEST_F(TerminalWatchTest, ClaudeIsKnownByItsNameOrItsProgramPath) {
    struct Case {
        std::vector<std::string> argv;
        bool claude;
    };
    const std::string claude = sleeper(bin, "claude"), claudex = sleeper(bin, "claudex"), plain = sleeper(bin, "napper");
    const std::vector<Case> cases = {
        {{claude, "600"}, true},
        {{"bash", "-c", "exec -a /opt/tools/claude " + plain + " 600"}, true},
        {{claudex, "600"}, false},
        {{"bash", "-c", "exec -a /opt/tools/claudex " + plain + " 600"}, false},
        {{plain, "600"}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        TmuxServer server("case" + std::to_string(n++), c.argv, bin.path());
        ASSERT_TRUE(server.ok());
        const std::string tty = server.pane("#{pane_tty}");
        // The program replaces the pane's shell a moment after the pane opens.
        if (c.claude) MainQueue::runUntil([&] { return TerminalWatch::claudeOn(tty).has_value(); }, 30);
        else MainQueue::runUntil([] { return false; }, 0.3);
        EXPECT_EQ(TerminalWatch::claudeOn(tty).has_value(), c.claude) << c.argv.back();
        EXPECT_EQ(TerminalWatch::claudeFolder(tty), c.claude ? std::optional<std::string>(bin.path()) : std::nullopt);
    }
}

}  // namespace
}  // namespace tarvish::test
