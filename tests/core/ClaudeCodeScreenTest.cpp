// The core script reads the real Claude Code's screen: its permission question becomes a card,
// its keys answer it, and the card leaves once Claude Code moves on; and Claude Code just started
// in a tab, as a person starts it at the tab's shell, shows an input box the script finds
// whatever the terminal's height and mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "../support/ClaudeCodePeer.hpp"
#include "ScriptFixture.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Modes.hpp"
#include "sessions/PtyTerminal.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionEnvironment.hpp"

using namespace tarvish;
using tarvish::test::ClaudeCodePeer;

namespace {

std::vector<std::string> rows(const ClaudeCodePeer& peer, const char* keepAs) {
    std::string screen = peer.screen();
    // TARVISH_CAPTURE_DIR keeps the screens, to refresh the samples in tests/fixtures/core/screens.
    if (const char* dir = std::getenv("TARVISH_CAPTURE_DIR")) test::writeFile(std::string(dir) + "/" + keepAs, screen);
    return test::lines(screen);
}

// Claude Code's input box: a row that begins with its glyph right under a rule.
bool boxShown(const std::vector<std::string>& rows) {
    for (size_t r = 1; r < rows.size(); ++r)
        if (rows[r].rfind("\u276F", 0) == 0 && rows[r - 1].rfind("\u2500\u2500\u2500", 0) == 0) return true;
    return false;
}

void settle(double seconds) {
    const double end = MainQueue::now() + seconds;
    MainQueue::runUntil([&] { return MainQueue::now() >= end; }, seconds + 1);
}

std::string joined(const std::vector<std::string>& rows) {
    std::string out;
    for (const auto& r : rows) out += r + "\n";
    return out;
}

}  // namespace

TEST(ClaudeCodeScreen, PermissionQuestionBecomesACardAndLeavesWithIt) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ClaudeCodePeer::Options options;
    options.args = {"--permission-mode", "default"};
    ClaudeCodePeer peer(options);
    ASSERT_TRUE(peer.start().ok()) << peer.screen();
    CoreEngine engine(test::shippedScript());
    engine.openSession("tab", peer.project());
    engine.claudeRunning("tab");

    engine.screen("tab", rows(peer, "claude-code-idle.txt"));
    EXPECT_FALSE(engine.bar("tab").takeover);

    ASSERT_TRUE(peer.type("Build it [[bash mkdir -p build && touch build/out]]").ok());
    ASSERT_TRUE(ClaudeCodePeer::waitUntil([&] { return peer.screen().find("Do you want to proceed?") != std::string::npos; }, 30))
        << peer.screen();
    engine.screen("tab", rows(peer, "claude-code-permission.txt"));
    BarModel bar = engine.bar("tab");
    ASSERT_TRUE(bar.takeover) << peer.screen();
    EXPECT_EQ(bar.takeover->kind, "permission");
    EXPECT_EQ(bar.takeover->title, "Bash command");
    EXPECT_NE(bar.takeover->detail.find("mkdir -p build && touch build/out"), std::string::npos) << bar.takeover->detail;
    EXPECT_EQ(bar.takeover->question, "Do you want to proceed?");
    ASSERT_GE(bar.takeover->items.size(), 3u);
    EXPECT_EQ(bar.takeover->items[0].label, "Yes");
    EXPECT_EQ(bar.takeover->items[0].action, *JSONValue::parse(R"({"type":"sendKeys","keys":"1"})"));
    EXPECT_EQ(bar.takeover->items.back().label, "Deny…");

    // Claude Code takes keys only a moment after the question shows: move the highlight until it
    // follows, then answer with the card's own keys, as the bar would.
    bool listening = false;
    for (int i = 0; i < 30 && !listening; ++i) {
        ASSERT_TRUE(peer.key("Down").ok());
        listening = ClaudeCodePeer::waitUntil([&] { return peer.screen().find("❯ 2.") != std::string::npos; }, 0.5);
    }
    ASSERT_TRUE(listening) << peer.screen();
    // A digit that lands a moment after the highlight moved only moves it back; a person's click
    // comes long after. Let the screen settle first.
    for (std::string before, now = peer.screen(); before != now && now.find("❯ 2.") != std::string::npos;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        before = std::exchange(now, peer.screen());
    }
    ASSERT_TRUE(peer.key(bar.takeover->items[0].action["keys"]->string().value_or("")).ok());
    ASSERT_TRUE(ClaudeCodePeer::waitUntil([&] { return peer.finishedTurns() >= 1; }, 30)) << peer.screen();
    EXPECT_TRUE(std::filesystem::exists(peer.project() + "/build/out")) << "the card's first item is Yes";
    auto after = rows(peer, "claude-code-after-turn.txt");
    engine.screen("tab", after);
    engine.screen("tab", after);
    EXPECT_FALSE(engine.bar("tab").takeover) << "gone from two snapshots in a row";
}

// A tab's shell, started with the environment a tab gets (SessionEnvironment: Claude Code's own
// variables removed), on a pseudo-terminal of the case's size; `claude` typed at its prompt. So
// started, Claude Code draws inline under the shell's line, and on a tall terminal its input box
// sits near the top with blank rows below. The core script must find that box and read the
// user's draft from it. With TARVISH_CAPTURE_DIR set, the screens are kept there for the samples
// in tests/fixtures/core/screens.
TEST(ClaudeCodeScreen, AFreshScreenInATabShowsTheInputBoxAtAnyHeight) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    const std::vector<std::string> edits = {"--permission-mode", "acceptEdits"};
    struct Case {
        std::string keepAs;  // the sample's name: the fresh screen, or the one with the draft
        int rows, cols;
        std::vector<std::string> args;
        std::string mode;  // switched to with Shift+Tab when not empty
    };
    const std::vector<Case> cases = {
        {"claude-code-fresh-edits-80x24.txt", 24, 80, edits, ""},
        {"claude-code-fresh-edits-80x40.txt", 40, 80, edits, ""},
        {"claude-code-fresh-edits-120x60.txt", 60, 120, edits, ""},
        {"claude-code-fresh-auto-120x40.txt", 40, 120, {}, ""},
        {"claude-code-fresh-plan-80x60.txt", 60, 80, edits, "plan"},
        {"claude-code-fresh-manual-120x60.txt", 60, 120, {"--permission-mode", "default"}, ""},
        {"claude-code-draft-edits-80x60.txt", 60, 80, edits, ""},
    };
    const std::string draft = "deploy it to staging";
    const char* captureDir = std::getenv("TARVISH_CAPTURE_DIR");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keepAs);
        ClaudeCodePeer::Options options;
        options.env["PATH"] = ClaudeCodePeer::searchPath(TARVISH_SOURCE_DIR "/resources/integration/bin");
        ClaudeCodePeer peer(options);
        ASSERT_TRUE(peer.startServer());
        auto session = std::make_shared<Session>("7f3c2a10-0000-4000-8000-00000000c0de", peer.project(), std::weak_ptr<SessionContext>{});
        auto pty = std::make_unique<PtyTerminal>();
        pty->terminal()->resize(c.rows, c.cols);
        session->terminal = std::move(pty);
        SessionEnvironment::Inputs in;
        in.inherited = peer.claudeEnvironment();
        in.shell = "/bin/bash";
        in.integrationDir = TARVISH_SOURCE_DIR "/resources/integration";
        in.socketPath = peer.root() + "/no.sock";  // no hooks are installed: nothing calls it
        in.sessionId = session->id;
        ASSERT_TRUE(session->terminal->spawn(SessionEnvironment::build(in), peer.project()));
        // The shell's prompt is made plain first, so the samples name no machine or folder.
        ASSERT_TRUE(MainQueue::runUntil([&] { return joined(session->screenRows()).find_first_not_of(" \n") != std::string::npos; }, 15));
        session->typeKeys("PS1='user@host:~/demo$ '; clear\r");
        ASSERT_TRUE(MainQueue::runUntil([&] { return session->screenRows().front() == "user@host:~/demo$"; }, 15))
            << joined(session->screenRows());
        std::string command = "claude";
        for (const auto& a : c.args) command += " " + a;
        session->typeKeys(command + "\r");
        ASSERT_TRUE(MainQueue::runUntil([&] { return boxShown(session->screenRows()); }, 30)) << joined(session->screenRows());
        settle(1.5);  // what Claude Code draws beside the box a moment later
        if (!c.mode.empty()) {
            Modes::setClaudeMode(c.mode, *session, 5);
            ASSERT_TRUE(MainQueue::runUntil([&] { return Modes::claudeMode(session->screenRows()) == c.mode; }, 10));
            settle(0.5);
        }
        const bool fresh = c.keepAs.find("-fresh-") != std::string::npos;
        auto keep = [&] {
            std::string text = joined(session->screenRows());
            for (size_t at; (at = text.find(peer.project())) != std::string::npos;)
                text.replace(at, peer.project().size(), "/home/user/code/demo");
            if (captureDir) test::writeFile(std::string(captureDir) + "/" + c.keepAs, text);
        };
        if (fresh) keep();

        CoreEngine engine(test::shippedScript());
        engine.openSession("tab", peer.project());
        engine.claudeRunning("tab");
        engine.screen("tab", session->screenRows());
        session->typeKeys(draft);
        ASSERT_TRUE(MainQueue::runUntil([&] { return joined(session->screenRows()).find("\u276F " + draft) != std::string::npos; }, 10))
            << joined(session->screenRows());
        if (!fresh) keep();
        engine.screen("tab", session->screenRows());
        auto state = JSONValue::parse(engine.debug("tab")).value_or(JSONValue());
        EXPECT_EQ(state["session"].value_or(JSONValue()).numberAt("draft"), static_cast<double>(draft.size()))
            << "the draft is read from the box\n" << joined(session->screenRows());
        session->terminal->terminateChild();
        MainQueue::drain();
    }
}
