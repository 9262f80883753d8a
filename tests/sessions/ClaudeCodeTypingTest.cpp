// Typing into the real Claude Code command line, run on a tab's own pseudo-terminal whose output
// feeds the same screen model the application reads: drafts typed without sending are read back
// exactly (wrapped, several lines, wide glyphs, shell mode), the empty box with its hint reads as
// empty, the mode is switched with Shift-Tab and read from the footer, queued messages are read
// and one is taken back, a paste cannot break out into keys, and a message kept while
// listen-only was on reaches Claude once.
//
// With TARVISH_CAPTURE_DIR set, the screens are written there (screens/<name>.json) for the
// fixtures under tests/fixtures/claude-code/screens/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../support/ClaudeCodePeer.hpp"
#include "../support/StateSupport.hpp"
#include "ScreenFixture.hpp"
#include "SessionWorld.hpp"
#include "core/CoreEngine.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Modes.hpp"
#include "sessions/PtyTerminal.hpp"
#include "sessions/Session.hpp"

using namespace tarvish;
using tarvish::test::ClaudeCodePeer;

namespace {

constexpr int rows = 30;
constexpr int cols = 80;
constexpr double patience = 15;  // seconds; a healthy step takes well under one

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// The real Claude Code in a tab: a Session whose terminal is a PtyTerminal running claude.
class ClaudeInTab {
public:
    explicit ClaudeInTab(std::weak_ptr<SessionContext> context = {}, ClaudeCodePeer::Options options = {})
        : peer(options) {
        const std::string id = "7f3c2a10-0000-4000-8000-00000000c0de";
        session = std::make_shared<Session>(id, peer.project(), std::move(context));
        auto pty = std::make_unique<PtyTerminal>();
        pty->terminal()->resize(rows, cols);
        session->terminal = std::move(pty);
    }
    ~ClaudeInTab() {
        session->terminal->terminateChild();
        MainQueue::drain();
    }

    Status start(bool truecolor = true) {
        if (auto s = peer.startServer(); !s) return s;
        ShellLaunch launch;
        launch.shell = ClaudeCodePeer::executable();
        launch.args = peer.claudeArguments();
        launch.env = peer.claudeEnvironment();
        if (truecolor) launch.env.push_back("COLORTERM=truecolor");
        if (auto s = session->terminal->spawn(launch, peer.project()); !s) return s;
        if (!waitFor([&] { return boxShown(); }))
            return TarvishError("Claude Code did not show its input box:\n" + screen());
        return okStatus();
    }

    bool boxShown() const {
        auto lines = session->screenRows();
        for (size_t r = 1; r < lines.size(); ++r)
            if (lines[r].rfind("\u276F", 0) == 0 && lines[r - 1].rfind("\u2500\u2500\u2500", 0) == 0) return true;
        return false;
    }
    bool busy() const { return screen().find("esc to interrupt") != std::string::npos; }
    static bool waitFor(const std::function<bool()>& pred, double seconds = patience) {
        return MainQueue::runUntil(pred, seconds);
    }
    // Lets Claude Code draw what it was sent.
    static void settle(double seconds) {
        const double end = MainQueue::now() + seconds;
        MainQueue::runUntil([&] { return MainQueue::now() >= end; }, seconds + 1);
    }
    std::string screen() const { return joined(session->screenRows()); }
    const TerminalModel& model() const { return *session->terminal->screen(); }

    void capture(const std::string& name, const std::string& note) const {
        const char* dir = std::getenv("TARVISH_CAPTURE_DIR");
        if (!dir || !*dir) return;
        test::saveScreen(model(), std::string(dir) + "/screens/" + name + ".json",
                         note + " (Claude Code " + ClaudeCodePeer::version() + ", " + std::to_string(cols) + "x" +
                             std::to_string(rows) + ")",
                         {{peer.project(), "/home/user/code/demo"}});
    }

    // The user's prompts in the transcript, in order: typed ones, and queued ones that Claude
    // Code handed over in the middle of a turn.
    std::vector<std::string> prompts() const {
        std::vector<std::string> out;
        for (const auto& line : peer.transcript()) {
            if (auto attachment = line["attachment"]; attachment && attachment->stringOr("type") == "queued_command") {
                out.push_back(attachment->stringOr("prompt"));
                continue;
            }
            if (line.stringOr("type") != "user" || line.boolAt("isMeta").value_or(false)) continue;
            auto message = line["message"];
            if (!message) continue;
            if (auto text = message->stringAt("content")) out.push_back(*text);
        }
        return out;
    }

    ClaudeCodePeer peer;
    std::shared_ptr<Session> session;
};

std::string erase(const Session::Draft& d) { return std::string(static_cast<size_t>(2 * d.rows + 1), '\x15'); }

}  // namespace

TEST(ClaudeCodeTyping, DraftsAreReadBackExactly) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ClaudeInTab claude;
    ASSERT_TRUE(claude.start()) << claude.start().error().message;
    Session& s = *claude.session;
    claude.capture("empty-box", "an empty input box, the caret alone after the glyph");
    EXPECT_EQ(s.inputDraft(), Session::Draft{});

    std::string cjk;
    for (int i = 0; i < 33; ++i) cjk += "中文";
    struct Case {
        std::string name, keys, want, fixture;
    };
    const std::vector<Case> cases = {
        {"one line", "hello draft", "hello draft", "draft-one-line"},
        {"wrapped over rows",
         "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo ppp qqqqqqqq rrrr and "
         "then some more words to reach a third row of the box, which it does",
         "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo ppp qqqqqqqq rrrr and "
         "then some more words to reach a third row of the box, which it does",
         "draft-wrapped"},
        {"a word longer than a row", "see " + std::string(100, 'x') + " there", "see " + std::string(100, 'x') + " there",
         "draft-long-word"},
        {"non-ASCII and wide glyphs", "héllo wörld 中文 ✅ done " + cjk, "héllo wörld 中文 ✅ done " + cjk,
         "draft-wide"},
        {"lines typed with Alt+Enter", "first line\x1b\rsecond line\x1b\r  indented third", "first line\nsecond line\n  indented third",
         "draft-lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.typeKeys(c.keys);
        bool read = ClaudeInTab::waitFor([&] { return s.inputDraft().text == c.want; }, 5);
        EXPECT_TRUE(read) << "read " << s.inputDraft().text << "\n" << claude.screen();
        if (read) claude.capture(c.fixture, "the draft typed as: " + c.name);
        s.typeKeys(erase(s.inputDraft()));
        EXPECT_TRUE(ClaudeInTab::waitFor([&] { return s.inputDraft().text.empty(); }, 5)) << claude.screen();
    }

    // Shell mode: "!" switches the box, the reader keeps it.
    s.typeKeys("!");
    ClaudeInTab::settle(0.3);
    s.typeKeys("ls -la");
    EXPECT_TRUE(ClaudeInTab::waitFor([&] { return s.inputDraft().text == "!ls -la"; }, 5)) << claude.screen();
    claude.capture("draft-shell-mode", "a shell-mode draft");
    // Putting a shell-mode draft back types the "!" alone first.
    s.typeKeys(erase(s.inputDraft()) + "\x7f");
    ASSERT_TRUE(ClaudeInTab::waitFor([&] { return s.inputDraft().text.empty(); }, 5)) << claude.screen();
    s.putBack("!echo back");
    EXPECT_TRUE(ClaudeInTab::waitFor([&] { return s.inputDraft().text == "!echo back"; }, 5)) << claude.screen();
}

TEST(ClaudeCodeTyping, ModeIsSwitchedAndReadFromTheFooter) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ClaudeInTab claude;
    ASSERT_TRUE(claude.start()) << claude.start().error().message;
    Session& s = *claude.session;
    EXPECT_EQ(Modes::claudeMode(s.screenRows()), "auto");
    claude.capture("mode-auto", "the footer in auto mode");
    for (const std::string mode : {"plan", "edits", "normal", "auto"}) {
        SCOPED_TRACE(mode);
        Modes::setClaudeMode(mode, s, 5);
        EXPECT_TRUE(ClaudeInTab::waitFor([&] { return Modes::claudeMode(s.screenRows()) == mode; }, 5)) << claude.screen();
        // No further Shift-Tab once it shows: it stays.
        ClaudeInTab::settle(0.8);
        EXPECT_EQ(Modes::claudeMode(s.screenRows()), mode) << claude.screen();
        claude.capture("mode-" + mode, "the footer in " + mode + " mode");
    }
}

TEST(ClaudeCodeTyping, QueuedMessagesAreReadAndOneIsTakenBack) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ClaudeInTab claude;
    ASSERT_TRUE(claude.start()) << claude.start().error().message;
    Session& s = *claude.session;
    s.typeKeys("Wait for it [[bash sleep 8]]");
    ClaudeInTab::settle(0.3);
    s.typeKeys("\r");
    ASSERT_TRUE(ClaudeInTab::waitFor([&] { return claude.busy(); })) << claude.screen();
    for (const std::string text : {"take me back", "keep me queued"}) {
        s.typeKeys(text);
        ClaudeInTab::waitFor([&] { return s.inputDraft().text == text; }, 5);
        s.typeKeys("\r");
        ClaudeInTab::settle(0.3);
    }
    ASSERT_TRUE(ClaudeInTab::waitFor([&] { return s.queuedMessages().size() == 2; }, 5)) << claude.screen();
    EXPECT_EQ(s.queuedMessages(), (std::vector<std::string>{"take me back", "keep me queued"}));
    // The box shows only the faint hint, with its first letter under the caret: no draft.
    EXPECT_NE(claude.screen().find("Press up to edit queued messages"), std::string::npos) << claude.screen();
    EXPECT_EQ(s.inputDraft(), Session::Draft{});
    claude.capture("queued", "two messages queued while Claude works, the hint in the empty box");

    // A draft of the user's own survives taking one back.
    s.typeKeys("my own words");
    ASSERT_TRUE(ClaudeInTab::waitFor([&] { return s.inputDraft().text == "my own words"; }, 5)) << claude.screen();
    s.unqueue("take me back");
    EXPECT_TRUE(ClaudeInTab::waitFor(
        [&] { return s.queuedMessages() == std::vector<std::string>{"keep me queued"} && s.inputDraft().text == "my own words"; },
        5))
        << claude.screen();

    // The kept one reaches Claude (in the middle of its turn, as Claude Code hands queued
    // messages over); the one taken back never does.
    s.typeKeys(erase(s.inputDraft()));
    ClaudeInTab::waitFor([&] { return joined(claude.prompts()).find("keep me queued") != std::string::npos; }, 30);
    ASSERT_TRUE(ClaudeInTab::waitFor([&] { return claude.peer.finishedTurns() >= 1 && !claude.busy(); }, 30)) << claude.screen();
    const std::string all = joined(claude.prompts());
    EXPECT_NE(all.find("keep me queued"), std::string::npos) << all;
    EXPECT_EQ(all.find("take me back"), std::string::npos) << all;
}

TEST(ClaudeCodeTyping, PasteCannotBreakOutIntoKeys) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ClaudeInTab claude;
    ASSERT_TRUE(claude.start()) << claude.start().error().message;
    Session& s = *claude.session;
    ASSERT_TRUE(s.terminal->bracketedPaste());
    // After the end marker: Enter, Ctrl-U, Ctrl-C and a bell, each a key if it got out.
    s.paste("before\x1b[201~\rnext\x15line\x03 end\x07");
    const std::string want = "before[201~\nnextline end";
    EXPECT_TRUE(ClaudeInTab::waitFor([&] { return s.inputDraft().text == want; }, 5))
        << "read " << s.inputDraft().text << "\n" << claude.screen();
    ClaudeInTab::settle(1.0);
    EXPECT_EQ(s.inputDraft().text, want) << claude.screen();
    EXPECT_TRUE(claude.prompts().empty()) << "nothing was submitted";
    EXPECT_FALSE(claude.busy());

    // Submitted on purpose, the text reaches Claude exactly as shown.
    s.typeKeys("\r");
    ASSERT_TRUE(ClaudeInTab::waitFor([&] { return claude.peer.finishedTurns() >= 1; }, 30)) << claude.screen();
    EXPECT_EQ(claude.prompts(), std::vector<std::string>{want});
}

TEST(ClaudeCodeTyping, MessageKeptWhileListeningArrivesOnce) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    test::SessionWorld world(test::stubScript());
    ClaudeInTab claude(world.context);
    world.table.adopt(claude.session);
    Modes::useSessions(world.context);
    ASSERT_TRUE(claude.start()) << claude.start().error().message;
    const std::string id = claude.session->id;

    Modes::setListen(true, id);
    EXPECT_TRUE(Modes::listening(id));
    // What the application state does when a prompt arrives while listening.
    Modes::hold(id, "  kept while listening\nsecond line [[say Kept.]]  ");
    ClaudeInTab::settle(0.5);
    EXPECT_TRUE(claude.prompts().empty());

    Modes::setListen(false, id);
    EXPECT_FALSE(Modes::listening(id));
    ASSERT_TRUE(ClaudeInTab::waitFor([&] { return claude.peer.finishedTurns() >= 1; }, 30)) << claude.screen();
    ClaudeInTab::settle(1.0);
    EXPECT_EQ(claude.prompts(), std::vector<std::string>{"kept while listening\nsecond line [[say Kept.]]"});
    // The transcript has it: it no longer shows as kept.
    EXPECT_TRUE(Modes::shown(id, claude.prompts()).empty());
    Modes::useSessions({});
    world.table.drop(claude.session->id);
}
