// Listen-only (flag files, kept messages and their release, what still shows as kept) and
// Claude Code's mode (read from the footer, switched with Shift-Tab, send-now), over a world of
// real stores with a stub core script and a virtual clock. (That a launch clears listen-only is
// tested with the application, in tests/app/AppStateTest.cpp.)
#include "sessions/Modes.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "../TestSupport.hpp"
#include "../support/StateSupport.hpp"
#include "SessionWorld.hpp"
#include "TypingSupport.hpp"
#include "platform/Paths.hpp"
#include "sessions/DetachedTarget.hpp"

using namespace tarvish;
using test::RecordingTerminal;
using test::Typed;

namespace {

// Counts occurrences, not lines: a text found twice in one line counts twice. The text must not be
// empty, or the search position would never move on.
int traceLines(const std::string& text) {
    std::string log = test::readFile(Paths::logFile());
    int n = 0;
    for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size()) ++n;
    return n;
}

std::string rule() {
    std::string r;
    for (int i = 0; i < 20; ++i) r += "\u2500";
    return r;
}

// One open tab in a world of real stores over the central stub script (SessionWorld), whose
// terminal records what is typed; listen-only reaches the sessions through the world's context.
class ModesTest : public ::testing::Test {
protected:
    // The virtual clock comes first because the recorder is handed the current time when it is
    // made. Modes keeps its state outside the fixture, so listening and messages left by an
    // earlier test are cleared before the tab opens.
    void SetUp() override {
        MainQueue::useVirtualClock();
        world = std::make_unique<test::SessionWorld>(test::stubScript());
        Modes::useSessions(world->context);
        Modes::clearListen();
        Paths::ensure();
        session = world->open(project.path());
        auto t = std::make_unique<RecordingTerminal>(MainQueue::now());
        t->model = std::make_unique<TerminalModel>(8, 60);
        // Turns on bracketed paste in the model, as a program in the terminal would. Kept messages
        // are then typed between the paste marks ESC[200~ and ESC[201~.
        t->model->write("\x1b[?2004h");
        terminal = t.get();
        session->terminal = std::move(t);
    }
    // Modes lets go of the world's context before the world is destroyed. What is still queued is
    // drained while the virtual clock is in place, and the real clock returns last.
    void TearDown() override {
        Modes::clearListen();
        Modes::useSessions({});
        session.reset();
        world.reset();
        MainQueue::drain();
        MainQueue::useRealClock();
    }
    // The state is set in the stub script first; refreshBars() then brings it over to the open
    // sessions, so both steps are needed.
    void claudeActive(bool active) {
        world->engine.string("setBar", {session->id, std::string(R"({"claudeActive":)") + (active ? "true" : "false") +
                                                         R"(,"pinned":[],"contextual":[],"heldTakeovers":0})"});
        world->refreshBars();
    }
    // Clears the screen and draws an empty input box with the footer under its lower rule, which
    // is where claudeMode() looks for the phrase. Each row ends in \r\n because a line feed alone
    // would not return to the first column.
    void showFooter(const std::string& footer) {
        terminal->model->write("\x1b[H\x1b[2J" + rule() + "\r\n\u276F\u00a0\r\n" + rule() + "\r\n" + footer);
    }

    test::ProjectDir project;
    std::unique_ptr<test::SessionWorld> world;
    // Holding the session here keeps it and its terminal alive after world->close(), so a test can
    // still look at what was typed.
    std::shared_ptr<Session> session;
    // Not owned: it points into the session's terminal and must not be used once the session is
    // reset.
    RecordingTerminal* terminal = nullptr;
};

}  // namespace

TEST_F(ModesTest, FlagFileNamesKeepOnlyLettersDigitsAndDashes) {
    // A session id cannot steer the flag file out of the run folder.
    EXPECT_EQ(Modes::listenFlag("../../etc/x y"), Paths::runDir() + "/listen-etcxy");
    // Letters outside ASCII count as letters and stay; the underscore and the exclamation mark go.
    EXPECT_EQ(Modes::listenFlag("ab-3é中_!"), Paths::runDir() + "/listen-ab-3é中");
}

TEST_F(ModesTest, SwitchingOnTwiceWritesOneTraceAndInterruptsOnlyAWorkingClaude) {
    const std::string id = session->id;
    // Counted beforehand because the log may already hold such lines; the check is on the
    // difference.
    const int before = traceLines("listen only on session=" + id.substr(0, 8));
    Modes::setListen(true, id);
    Modes::setListen(true, id);
    EXPECT_TRUE(Modes::listening(id));
    EXPECT_TRUE(std::filesystem::exists(Modes::listenFlag(id)));
    EXPECT_EQ(traceLines("listen only on session=" + id.substr(0, 8)), before + 1);
    EXPECT_TRUE(terminal->typed.empty()) << "Claude was idle: no ESC";

    // Listening has to go off first, since switching on what is already on changes nothing. The
    // clock is not advanced before the last check, so the ESC must be typed within setListen()
    // itself.
    Modes::setListen(false, id);
    EXPECT_FALSE(Modes::listening(id));
    claudeActive(true);
    Modes::setListen(true, id);
    EXPECT_EQ(terminal->typed, (std::vector<Typed>{{0, "\x1b"}}));
}

TEST_F(ModesTest, KeptMessagesAreTypedInTurnWhenListeningEnds) {
    const std::string id = session->id;
    Modes::setListen(true, id);
    // A message of nothing but white space is not kept, which leaves three of the four. Others
    // lose the white space at both ends, while a line break inside stays.
    Modes::hold(id, " \n\t ");
    Modes::hold(id, "  first\n");
    Modes::hold(id, "second\ntwo lines");
    Modes::hold(id, "third");
    ASSERT_EQ(Modes::held(id).size(), 3u);
    EXPECT_EQ(Modes::held(id)[0].text, "first");
    EXPECT_EQ(Modes::held(id)[0].id.rfind("listen-", 0), 0u);
    EXPECT_EQ(Modes::held(id)[0].id.size(), 7u + 36u);

    Modes::setListen(false, id);
    EXPECT_TRUE(Modes::held(id).empty());
    MainQueue::advance(5);
    // The first paste comes 0.2 s after the release, its Enter 0.1 s later, and the next paste 0.5
    // s after that Enter. Message three therefore starts at 0.2 + 2 * 0.6 = 1.4. The list of held
    // messages is empty before the first of them is typed.
    EXPECT_EQ(terminal->typed, (std::vector<Typed>{{0.2, "\x1b[200~first\x1b[201~"},
                                                   {0.3, "\r"},
                                                   {0.8, "\x1b[200~second\ntwo lines\x1b[201~"},
                                                   {0.9, "\r"},
                                                   {1.4, "\x1b[200~third\x1b[201~"},
                                                   {1.5, "\r"}}));
    EXPECT_EQ(Modes::shown(id, {}).size(), 3u);
}

TEST_F(ModesTest, WithoutBracketedPasteAKeptMessageArrivesAsOneLine) {
    const std::string id = session->id;
    terminal->model->write("\x1b[?2004l");
    // Keeping and releasing work without listen-only being on. With no paste marks a line break in
    // the text could be taken for Enter and send half the message, so it is typed as a blank.
    Modes::hold(id, "two\nlines");
    Modes::release(id);
    MainQueue::advance(5);
    EXPECT_EQ(terminal->typed, (std::vector<Typed>{{0.2, "two lines"}, {0.3, "\r"}}));
}

TEST_F(ModesTest, KeptMessagesOfAClosedTabAreDropped) {
    const std::string id = session->id;
    Modes::hold(id, "for nobody");
    world->close(*session);
    Modes::release(id);
    MainQueue::advance(5);
    EXPECT_TRUE(terminal->typed.empty());
    EXPECT_TRUE(Modes::shown(id, {}).empty());

    // Closed between release and typing: nothing is typed either.
    auto other = world->open(project.path());
    auto t = std::make_unique<RecordingTerminal>(MainQueue::now());
    auto* recorder = t.get();
    other->terminal = std::move(t);
    Modes::hold(other->id, "too late");
    Modes::release(other->id);
    // The clock has not moved since the release and the first paste is due only after 0.2 s, so
    // the tab closes with the message still waiting.
    world->close(*other);
    MainQueue::advance(5);
    EXPECT_TRUE(recorder->typed.empty());
}

TEST_F(ModesTest, AReleasedMessageShowsUntilTheTranscriptHasItOrTwoMinutesPassed) {
    const std::string id = session->id;
    for (const char* text : {"same words", "same words", "spaced  out\nmessage", "<pasted_content id=\"1\">\nwrapped\n</pasted_content>", "never logged"})
        Modes::hold(id, text);
    // The two minutes count from this moment on the virtual clock.
    Modes::markReleasedForCheck(id);
    auto texts = [](const std::vector<Modes::Held>& list) {
        std::vector<std::string> out;
        for (const auto& m : list) out.push_back(m.text);
        return out;
    };
    // One logged text accounts for one message; white space does not matter; the paste
    // wrapper is not part of the words.
    auto shown = Modes::shown(id, {"same words", "spaced out message", "wrapped"});
    EXPECT_EQ(texts(shown), (std::vector<std::string>{"same words", "never logged"}));
    // Kept ones (not yet released) come first.
    Modes::hold(id, "kept now");
    // The transcript is empty this time, yet the three messages matched by the call before do not
    // come back: shown() forgets a message once the transcript has accounted for it.
    EXPECT_EQ(texts(Modes::shown(id, {})), (std::vector<std::string>{"kept now", "same words", "never logged"}));
    MainQueue::advance(119);
    EXPECT_EQ(Modes::shown(id, {}).size(), 3u);
    MainQueue::advance(1);
    // At exactly 120 s the released messages are gone. The kept one has no such limit, as it was
    // never released.
    EXPECT_EQ(texts(Modes::shown(id, {})), (std::vector<std::string>{"kept now"}));
}

TEST_F(ModesTest, ClearingForgetsEverythingAndRemovesEveryFlag) {
    Modes::setListen(true, session->id);
    Modes::setListen(true, "other-session");
    Modes::hold(session->id, "kept");
    // A file in the same folder that is not a listen flag; clearing must leave it alone.
    test::writeFile(Paths::runDir() + "/mac-1.sock", "");
    Modes::clearListen();
    EXPECT_FALSE(Modes::listening(session->id));
    EXPECT_FALSE(Modes::listening("other-session"));
    EXPECT_TRUE(Modes::shown(session->id, {}).empty());
    EXPECT_TRUE(std::filesystem::exists(Paths::runDir() + "/mac-1.sock"));
}

TEST(Modes, ClaudeModeIsReadBelowTheLastRule) {
    const std::string r = "────────────────────";
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::string want;
    };
    // Without a rule, blank rows count among the last three: the phrase in row 3 of 5 is just
    // inside, the one in row 1 of 4 just outside. "normal" is also the answer when no known phrase
    // is found.
    const std::vector<Case> cases = {
        {"plan", {r, "❯", r, "  ⏸ plan mode on (shift+tab to cycle)"}, "plan"},
        {"auto", {r, "❯", r, "  ⏵⏵ auto mode on (shift+tab to cycle)"}, "auto"},
        {"accept edits", {r, "❯", r, "  ⏵⏵ accept edits on (shift+tab to cycle)"}, "edits"},
        {"manual is normal", {r, "❯", r, "  ⏸ manual mode on (shift+tab to cycle)"}, "normal"},
        {"no rule: the last three rows, any case", {"a", "b", "  PLAN Mode On", "", ""}, "plan"},
        {"no rule: a phrase above the last three rows", {"plan mode on", "a", "b", "c"}, "normal"},
        {"a phrase above the last rule does not count", {"auto mode on", r, "❯", r, "  ? for shortcuts"}, "normal"},
        {"no rows", {}, "normal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Modes::claudeMode(c.rows), c.want);
    }
}

TEST_F(ModesTest, SwitchingTheModePressesShiftTabUntilItShows) {
    showFooter("  \u23F5\u23F5 auto mode on (shift+tab to cycle)");
    Modes::setClaudeMode("auto", *session, 5);
    EXPECT_TRUE(terminal->typed.empty()) << "already shown";

    // Claude Code redraws its footer a moment after each press: auto → manual → edits → plan.
    Modes::setClaudeMode("plan", *session, 5);
    MainQueue::advance(0.1);
    showFooter("  \u23F8 manual mode on (shift+tab to cycle)");
    MainQueue::advance(0.35);
    showFooter("  \u23F5\u23F5 accept edits on (shift+tab to cycle)");
    MainQueue::advance(0.35);
    showFooter("  \u23F8 plan mode on (shift+tab to cycle)");
    MainQueue::advance(5);
    EXPECT_EQ(terminal->typed, (std::vector<Typed>{{0, "\x1b[Z"}, {0.35, "\x1b[Z"}, {0.7, "\x1b[Z"}}));

    // A busy Claude Code shows each press late: no second press before the first one shows.
    terminal->typed.clear();
    showFooter("  \u23F5\u23F5 auto mode on (shift+tab to cycle)");
    Modes::setClaudeMode("normal", *session, 5);
    MainQueue::advance(1.5);
    EXPECT_EQ(terminal->typed.size(), 1u) << "pressed again before the footer changed";
    showFooter("  \u23F8 manual mode on (shift+tab to cycle)");
    MainQueue::advance(5);
    EXPECT_EQ(terminal->typed.size(), 1u);

    // A mode that never shows: at most `tries` presses.
    terminal->typed.clear();
    // The footer stays on manual throughout. An unchanged footer delays the second press, as the
    // 1.5 s above show, but does not rule it out: it comes within these 5 s, and the limit of 2
    // then stops a third.
    Modes::setClaudeMode("edits", *session, 2);
    MainQueue::advance(5);
    EXPECT_EQ(terminal->typed.size(), 2u);

    // Not in an outside terminal.
    terminal->typed.clear();
    // The footer still shows manual, so asking for auto would otherwise bring a press.
    session->detached = std::make_shared<DetachedTarget>("tmux", 1);
    Modes::setClaudeMode("auto", *session, 5);
    MainQueue::advance(5);
    EXPECT_TRUE(terminal->typed.empty());
}

TEST_F(ModesTest, SendNowIsCtrlXThenCtrlS) {
    Modes::sendNow(*session);
    MainQueue::advance(1);
    // Ctrl-X goes out at once and Ctrl-S 0.06 s later, as two separate writes.
    EXPECT_EQ(terminal->typed, (std::vector<Typed>{{0, "\x18"}, {0.06, "\x13"}}));
    EXPECT_EQ(traceLines("send now session=" + session->id.substr(0, 8)), 1);
}
