// The watcher against private tmux servers: a pane runs a copy of `sleep` named claude in the
// project folder, a second tmux server's pane is the terminal a client of the first one is
// attached on (the user looking at it). The central state is the real one.
#include <filesystem>
#include <set>

#include "../app/PromptsHarness.hpp"
#include "../support/TmuxServer.hpp"
#include "../support/TraceCount.hpp"
#include "core/CoreEngine.hpp"
#include "outside/PaneChat.hpp"
#include "outside/SplitBarController.hpp"
#include "outside/TerminalWatch.hpp"
#include "platform/Defaults.hpp"
#include "sessions/Tmux.hpp"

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

// Claude Code's session file (<claude dir>/sessions/<pid>.json) names the chat it has open.
TEST(PaneChat, ASessionFileNamesItsChat) {
    struct Row {
        const char* text;
        std::optional<std::string> id, cwd;
    };
    const Row rows[] = {
        {R"({"pid":1,"sessionId":"0adc30be-db65-44fc-b061-356525440a55","cwd":"/home/ann/shop","status":"idle"})",
         "0adc30be-db65-44fc-b061-356525440a55", "/home/ann/shop"},
        {R"({"sessionId":"0ADC30BE-DB65-44FC-B061-356525440A55"})", "0ADC30BE-DB65-44FC-B061-356525440A55", ""},
        {R"({"sessionId":"0adc30be-db65-44fc-b061-356525440a55","cwd":"shop"})", "0adc30be-db65-44fc-b061-356525440a55", ""},
        {R"({"sessionId":"../../etc/passwd-00000000000000000000"})", std::nullopt, std::nullopt},
        {R"({"sessionId":"0adc30be-db65-44fc-b061-356525440a5"})", std::nullopt, std::nullopt},
        {R"({"sessionId":7})", std::nullopt, std::nullopt},
        {R"({"pid":1})", std::nullopt, std::nullopt},
        {"not json", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto chat = PaneChat::fromSessionFile(row.text);
        EXPECT_EQ(chat ? std::optional(chat->sessionId) : std::nullopt, row.id);
        EXPECT_EQ(chat ? std::optional(chat->cwd) : std::nullopt, row.cwd);
    }
}

// The bar of Claude Code in a pane follows the chat that Claude Code has open, not the project's
// newest transcript (an older chat of the same project written later), and "Open in Tarvish"
// moves the chat open at that moment.
TEST_F(TerminalWatchTest, ThePanesBarFollowsAndMovesTheChatClaudeCodeHasOpen) {
    TmuxServer server("chat", {sleeper(bin, "claude"), "600"}, project.path());
    ASSERT_TRUE(server.ok());
    const std::string tty = server.pane("#{pane_tty}");
    ASSERT_TRUE(MainQueue::runUntil([&] { return TerminalWatch::claudeOn(tty).has_value(); }, 5));
    const std::string sessions = Paths::home() + "/.claude/sessions";
    const std::string file = sessions + "/" + std::to_string(*TerminalWatch::claudeOn(tty)) + ".json";
    auto open = [&](const std::string& chat) {
        writeFile(file, R"({"pid":1,"sessionId":")" + chat + R"(","cwd":")" + project.path() + R"(","status":"idle"})");
    };
    const std::string transcripts = Paths::home() + "/.claude/projects/" + app->engine().transcriptFolderName(project.path());
    const std::string mine = "11111111-2222-4333-8444-555555555555", older = "99999999-8888-4777-8666-555555555555",
                      cleared = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    // Claude Code was just started: its chat has no transcript yet, an older chat's was written last.
    writeFile(transcripts + "/" + older + ".jsonl", "{\"type\":\"user\"}\n");
    open(mine);
    look(server);
    TerminalWatch watch(app, false);
    tick(watch);
    ASSERT_EQ(app->floatingIds().size(), 1u);
    auto attached = app->session(app->floatingIds().front());
    EXPECT_EQ(attached->followedTranscript, std::optional<std::string>(transcripts + "/" + mine + ".jsonl"));

    // What one press of "Open in Tarvish" moves, as the trace names it.
    auto moved = [&] {
        const int fresh = traceCount("move to Tarvish: chat=- "), older = traceCount("move to Tarvish: chat=99999999");
        const int before[] = {traceCount("move to Tarvish: chat=11111111 "), traceCount("move to Tarvish: chat=aaaaaaaa ")};
        app->moveToApp(attached->id);
        EXPECT_EQ(traceCount("move to Tarvish: chat=99999999"), older) << "the older chat never moves";
        if (traceCount("move to Tarvish: chat=- ") > fresh) return std::string("-");
        if (traceCount("move to Tarvish: chat=11111111 ") > before[0]) return mine;
        if (traceCount("move to Tarvish: chat=aaaaaaaa ") > before[1]) return cleared;
        return std::string("?");
    };
    // Nothing written in it yet: the tab starts Claude Code afresh rather than resume another chat.
    EXPECT_EQ(moved(), "-");
    writeFile(transcripts + "/" + mine + ".jsonl", "{\"type\":\"user\"}\n");
    EXPECT_EQ(moved(), mine);
    // After /clear Claude Code has another chat open: that one moves.
    writeFile(transcripts + "/" + cleared + ".jsonl", "{\"type\":\"user\"}\n");
    open(cleared);
    EXPECT_EQ(moved(), cleared);
    std::filesystem::remove(file);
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
