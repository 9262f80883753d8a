// Typing into Claude Code on a virtual clock: what is written to the terminal and when, for
// pastes, a draft set aside around a step and put back, and a queued message taken back. The
// screens are written into the terminal's screen model as Claude Code would draw them.
#include <gtest/gtest.h>

#include <cmath>

#include "../TestSupport.hpp"
#include "../support/StateSupport.hpp"
#include "core/CoreEngine.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/DetachedTarget.hpp"
#include "sessions/Session.hpp"
#include "sessions/TypedText.hpp"
#include "SessionWorld.hpp"
#include "TypingSupport.hpp"

using namespace tarvish;
using test::RecordingTerminal;
using test::Typed;

namespace {

const std::string ctrlU = "\x15";
// The erase keys come as one string because the session sends them in a single write, so they are
// one entry in the recorded list.
std::string ctrlUs(int n) { return std::string(static_cast<size_t>(n), '\x15'); }
// The markers a terminal puts around a bracketed paste; what lies between them is taken as text,
// not as keys.
std::string pasted(const std::string& text) { return "\x1b[200~" + text + "\x1b[201~"; }
// Forty box-drawing characters fill the model's 40 columns exactly. Each takes three bytes in
// UTF-8, so the string is built by appending and not by a character count.
std::string rule() {
    std::string r;
    for (int i = 0; i < 40; ++i) r += "\u2500";
    return r;
}
const std::string grey = "\x1b[38;2;168;168;168m";  // Claude Code's queued and busy grey
const std::string reset = "\x1b[0m";

class SessionTyping : public ::testing::Test {
protected:
    // The virtual clock has to be on before the terminal is built, because the terminal is handed
    // the current time. From then on time moves only through MainQueue::advance, which is why the
    // tests can compare exact moments.
    void SetUp() override {
        MainQueue::useVirtualClock();
        session = std::make_shared<Session>("5d0c3b2a-0000-4000-8000-000000000001", "/tmp", std::weak_ptr<SessionContext>{});
        auto t = std::make_unique<RecordingTerminal>(MainQueue::now());
        t->model = std::make_unique<TerminalModel>(14, 40);
        t->model->write("\x1b[?2004h");  // Claude Code turns bracketed paste on
        // The session takes ownership of the terminal on the next line, so this plain pointer is
        // valid only until TearDown lets the session go.
        terminal = t.get();
        session->terminal = std::move(t);
    }
    // The session goes first; advancing 10 seconds then runs out the delayed steps still waiting,
    // so none of them is left for the next test when the real clock comes back.
    void TearDown() override {
        session.reset();
        MainQueue::advance(10);
        MainQueue::useRealClock();
    }

    // Draws a screen: each row as given (with its colour sequences), top to bottom.
    void show(const std::vector<std::string>& rows) {
        // Cursor home and clear screen, so nothing of the screen before shows through. Each row
        // ends with a colour reset, and line breaks go only between rows, so that a full screen
        // doesn't scroll.
        std::string bytes = "\x1b[H\x1b[2J";
        for (size_t i = 0; i < rows.size(); ++i) bytes += (i ? "\r\n" : "") + rows[i] + reset;
        terminal->model->write(bytes);
    }
    // Claude Code's input box holding these rows (the first after the glyph).
    void showBox(const std::vector<std::string>& lines, std::vector<std::string> above = {}) {
        // The parameter is a copy, and it grows into the whole screen: the rows above, a rule, the
        // box's rows, a rule and the mode line.
        above.push_back(rule());
        // The glyph and its no-break space take two columns, as do the two blanks on later rows,
        // so the draft's text starts in the same column on each row.
        for (size_t i = 0; i < lines.size(); ++i) above.push_back((i ? "  " : "\u276F\u00a0") + lines[i]);
        above.push_back(rule());
        above.push_back("  \u23F5\u23F5 auto mode on (shift+tab to cycle)");
        show(above);
    }

    std::shared_ptr<Session> session;
    RecordingTerminal* terminal = nullptr;
};

}  // namespace

TEST(TypedText, KeepsTextAndDropsKeys) {
    struct Case {
        const char* name;
        std::string in, want;
    };
    // Some literals are split so that a hex escape doesn't swallow the digits after it. The C0
    // case passes its length, 8, because it holds a NUL that would otherwise end the string early.
    // The bytes c2 9b are a valid U+009B and vanish, whereas a lone 9b is invalid UTF-8 and is
    // replaced.
    const std::vector<Case> cases = {
        {"plain text and tabs", "a\tb c", "a\tb c"},
        {"line feeds stay", "one\ntwo\n", "one\ntwo\n"},
        {"CR LF and a lone CR become line feeds", "one\r\ntwo\rthree", "one\ntwo\nthree"},
        {"the end-of-paste marker loses its ESC", "a\x1b[201~b", "a[201~b"},
        {"C0 controls, DEL", std::string("a\x03\x15\x08\x7f\x07\x00z", 8), "az"},
        {"C1 controls (one-character CSI)", "a\xc2\x9b" "201~b\xc2\x85", "a201~b"},
        {"invalid UTF-8 becomes U+FFFD", "a\x9b" "b\xff", "a\xef\xbf\xbd" "b\xef\xbf\xbd"},
        {"non-ASCII kept", "héllo 中文 ✅ \u00a0", "héllo 中文 ✅ \u00a0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TypedText::sanitize(c.in), c.want);
    }
    // The text is cleaned before the markers go around it, so the only working end marker is the
    // one added last; one inside the text has lost its ESC and can't close the paste early.
    EXPECT_EQ(TypedText::pasteBytes("x\x1b[201~\ry", true), pasted("x[201~\ny"));
    EXPECT_EQ(TypedText::pasteBytes("x\x1b[201~\ry", false), "x[201~\ny");
}

TEST_F(SessionTyping, PasteIsOneWriteBracketedOnlyWhenAsked) {
    session->paste("two\nlines");
    // The program turns bracketed paste off; the next paste has to follow the mode as it is at
    // that moment, not as it was before.
    terminal->model->write("\x1b[?2004l");
    session->paste("two\nlines");
    // Even without bracketed paste nothing in the text can be a key.
    session->paste("x\x1b[A\x15y");
    // In the last entry ESC and Ctrl-U are gone, and what is left of the arrow key, "[A", is plain
    // text. All times are 0 because the clock was not moved.
    EXPECT_EQ(terminal->typed, (std::vector<Typed>{{0, pasted("two\nlines")}, {0, "two\nlines"}, {0, "x[Ay"}}));
}

TEST_F(SessionTyping, WithoutADraftTheStepRunsAtOnce) {
    showBox({""});
    int steps = 0;
    session->submitAside(0.4, [&] { ++steps; });
    // Checked before the clock moves: with an empty box the step is called inside submitAside
    // itself, not from a timer.
    EXPECT_EQ(steps, 1);
    MainQueue::advance(5);
    EXPECT_TRUE(terminal->typed.empty());
}

TEST_F(SessionTyping, ADraftIsSetAsideAroundTheStepAndPutBack) {
    showBox({"hello draft"});
    // The second member is the number of rows the draft takes on screen, from which the number of
    // erase keys is worked out.
    EXPECT_EQ(session->inputDraft(), (Session::Draft{"hello draft", 1}));
    session->submitAside(0.4, [&] {
        session->paste("button text");
        session->typeKeys("\r");
    });
    MainQueue::advance(5);
    // One row needs 2 × 1 + 1 = 3 Ctrl-U. The step runs 0.08 s after the erase, and the draft
    // comes back 0.5 s after the time asked for: 0.08 + 0.4 + 0.5 = 0.98.
    EXPECT_EQ(terminal->typed, (std::vector<Typed>{{0, ctrlUs(3)},
                                                   {0.08, pasted("button text")},
                                                   {0.08, "\r"},
                                                   {0.98, pasted("hello draft")}}));
}

TEST_F(SessionTyping, AShellModeDraftComesBackWithItsMarkFirst) {
    // In shell mode the mark stands where the glyph would be; the blank after it belongs to the
    // drawing, not to the draft.
    show({rule(), "! ls -la", rule()});
    EXPECT_EQ(session->inputDraft().text, "!ls -la");
    session->submitAside(0.3, [] {});
    MainQueue::advance(5);
    // The mark is written alone, outside any paste, and the rest follows 0.15 s later as a paste.
    // The first part comes at 0.08 + 0.3 + 0.5 = 0.88.
    EXPECT_EQ(terminal->typed, (std::vector<Typed>{{0, ctrlUs(3)}, {0.88, "!"}, {1.03, pasted("ls -la")}}));
}

TEST_F(SessionTyping, AMultiRowDraftIsErasedWholly) {
    // Two lines, the first wrapped: 2 lines + 41 characters ÷ 36 = 3 rows, so 7 Ctrl-U.
    showBox({"aaaa bbbb cccc dddd eeee ffff gggg", "hhhh", "last line"});
    auto d = session->inputDraft();
    // Row one has 34 characters, and " hhhh" would make it 39, too wide for 36 columns, so the
    // second row can be its continuation and is joined with a blank. "last" would have fitted
    // after "hhhh", so the third row has to be a line of its own.
    EXPECT_EQ(d, (Session::Draft{"aaaa bbbb cccc dddd eeee ffff gggg hhhh\nlast line", 3}));
    session->submitAside(0.3, [] {});
    ASSERT_FALSE(terminal->typed.empty());
    EXPECT_EQ(terminal->typed[0].bytes, ctrlUs(7));
}

TEST_F(SessionTyping, StepsForAnEndedTabAreDropped) {
    test::SessionWorld world(test::stubScript());
    struct Case {
        const char* name;
        std::function<void(Session&)> end;
    };
    const std::vector<Case> cases = {
        {"the shell exited", [](Session& s) { s.exited.set(true); }},
        {"the tab was closed", [&](Session& s) { world.table.drop(s.id); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round puts the tab back as a live one, in the table and not exited, since the round
        // before ended it.
        session->context = world.context;
        world.table.adopt(session);
        session->exited.set(false);
        terminal->typed.clear();
        showBox({"hello draft"});
        bool stepRan = false;
        session->submitAside(0.4, [&] { stepRan = true; });
        // The tab ends after the erase was written but before the step's turn 0.08 s later, so the
        // delayed step has to check again when it runs.
        c.end(*session);
        MainQueue::advance(5);
        EXPECT_FALSE(stepRan);
        ASSERT_EQ(terminal->typed.size(), 1u);  // the erase only
        EXPECT_EQ(terminal->typed[0].bytes, ctrlUs(3));
        // Nor is anything typed into it directly.
        session->paste("late");
        session->typeKeys("\r");
        EXPECT_EQ(terminal->typed.size(), 1u);
    }
    world.table.drop(session->id);
}

TEST_F(SessionTyping, QueuedMessagesAreReadByTheirLook) {
    // A sent message has its text in white, a queued one is all grey; in both colour depths.
    struct Depth {
        const char* name;
        std::string greyColour, white;
    };
    for (const auto& depth : std::vector<Depth>{{"truecolor", grey, "\x1b[38;2;255;255;255m"},
                                                {"256 colours", "\x1b[38;5;248m", "\x1b[38;5;231m"}}) {
        SCOPED_TRACE(depth.name);
        // "Write a story" differs from the queued rows only by its white text, so a reader that
        // went by the glyph alone would return it too. The hint row under the last message must
        // not come back as part of it.
        showBox({""}, {depth.greyColour + "\u276F " + depth.white + "Write a story", "",
                       depth.greyColour + "\u276F keep me", "", depth.greyColour + "\u276F remove me",
                       depth.greyColour + "  \u23BF  Queued \u00b7 ctrl+x ctrl+s to send now"});
        EXPECT_EQ(session->queuedMessages(), (std::vector<std::string>{"keep me", "remove me"}));
    }
}

TEST_F(SessionTyping, UnqueueTakesOneBackAndQueuesTheOthersAgain) {
    const std::vector<std::string> queue = {grey + "\u276F first", "", grey + "\u276F second", "", grey + "\u276F third",
                                            grey + "  \u23BF  Queued \u00b7 ctrl+x ctrl+s to send now"};
    showBox({"my draft"}, queue);
    ASSERT_EQ(session->queuedMessages(), (std::vector<std::string>{"first", "second", "third"}));
    session->unqueue("second");
    // Stops between the Up key at 0.12 and the erase at 0.57, so that the changed screen is in
    // place before the session goes on.
    MainQueue::advance(0.3);
    // Up brought the queue into the box.
    showBox({"first", "second", "third"});
    MainQueue::advance(5);
    // "second" is left out, and the others go back in their old order, each with its Return 0.08 s
    // after the paste. The draft comes last, once the final message is submitted, or it would be
    // sent along with it.
    EXPECT_EQ(terminal->typed, (std::vector<Typed>{{0, ctrlUs(3)},
                                                   {0.12, "\x1b[A"},
                                                   {0.57, ctrlUs(13)},  // 2 × max(3 rows, 2 × 3 queued) + 1
                                                   {0.72, pasted("first")},
                                                   {0.8, "\r"},
                                                   {1.07, pasted("third")},
                                                   {1.15, "\r"},
                                                   {1.62, pasted("my draft")}}));
}

TEST_F(SessionTyping, UnqueueAfterClaudeTookTheMessageOnlyRestoresTheDraft) {
    showBox({"my draft"}, {grey + "\u276F only one", grey + "  \u23BF  Queued \u00b7 ctrl+x ctrl+s to send now"});
    session->unqueue("only one");
    MainQueue::advance(0.3);
    // The queue was already empty, so Up brought back an earlier prompt instead; the box doesn't
    // hold the expected message.
    showBox({"an older prompt from history"});
    MainQueue::advance(5);
    // The erase still allows for the queue as first read: 2 × max(1 row, 2 × 1 queued) + 1 = 5. No
    // Return follows, so the old prompt is not sent a second time.
    EXPECT_EQ(terminal->typed, (std::vector<Typed>{{0, ctrlUs(3)}, {0.12, "\x1b[A"}, {0.57, ctrlUs(5)}, {0.72, pasted("my draft")}}));
}

TEST_F(SessionTyping, UnqueueOfATextNotQueuedDoesNothing) {
    showBox({"my draft"}, {grey + "\u276F queued", grey + "  \u23BF  Queued \u00b7 ctrl+x ctrl+s to send now"});
    session->unqueue("something else");
    MainQueue::advance(5);
    // The queue is searched before the box is touched, so a text that isn't there costs the draft
    // nothing, not even an erase and restore.
    EXPECT_TRUE(terminal->typed.empty());
}

TEST_F(SessionTyping, AnOutsideSessionReadsNoDraftAndGetsNoLoneEnter) {
    showBox({"my draft"}, {grey + "\u276F queued", grey + "  \u23BF  Queued \u00b7 ctrl+x ctrl+s to send now"});
    session->detached = std::make_shared<DetachedTarget>("tmux", 1234);
    // The screen does show a draft, but with a detached target it is not read, so no caller tries
    // to erase or restore it here.
    EXPECT_EQ(session->inputDraft(), Session::Draft{});
    session->unqueue("queued");
    session->typeKeys("\r");
    session->paste("typed as a line");
    MainQueue::advance(5);
    // Its own terminal is never typed into.
    EXPECT_TRUE(terminal->typed.empty());
}
