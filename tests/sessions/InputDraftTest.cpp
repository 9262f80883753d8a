// The input-draft reader: its own rule check (the --check-draft mode), the edges of finding the
// box and undoing the wrap, and the real Claude Code screens kept as fixtures, read through a
// session the way the application reads its terminals.
#include "sessions/InputDraft.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "ScreenFixture.hpp"
#include "checks/ModeDispatcher.hpp"
#include "checks/ModeJobs.hpp"
#include "sessions/Modes.hpp"
#include "sessions/Session.hpp"

using namespace tarvish;
using InputDraft::Row;

namespace {

// Appended as a string because one U+2500 takes three bytes in UTF-8. The default of 40 matches
// the box width handed to read() in these tests.
std::string rule(int n = 40) {
    std::string r;
    for (int i = 0; i < n; ++i) r += "\u2500";
    return r;
}

std::vector<Row> screen(const std::vector<std::string>& texts) {
    std::vector<Row> rows;
    for (const auto& t : texts) rows.push_back(InputDraft::cellsOf(t));
    return rows;
}

}  // namespace

TEST(InputDraft, ShippedRulesHold) {
    EXPECT_EQ(InputDraft::selfCheck(), std::vector<std::string>{});
    // The --check-draft mode as the program runs it.
    ModeJobs::registerAll();
    std::ostringstream out;
    // registerAll() has to come first, so that the mode is registered by the time run() looks it
    // up. The result is an optional, so an empty one would not pass for exit code 0.
    EXPECT_EQ(ModeDispatcher::run({"tarvish", "--check-draft"}, out), std::optional<int>(0));
    EXPECT_EQ(out.str(), "draft rules ok\n");
}

TEST(InputDraft, FindsTheBoxAndUndoesTheWrap) {
    const std::string r = rule();
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::string want;
    };
    // The two 30-character cases sit on either side of the wrap limit at width 40. Glyph and blank
    // take 2 columns, the letters 30 and a joining blank 1. Six more letters would end at 39, so
    // the word had room and the break was typed; seven would reach 40, so the box moved the word
    // and a blank joins it again. A row of 12 lines is a rule, while 11 are draft text, which
    // loses its two columns of indent and comes out as 9.
    const std::vector<Case> cases = {
        {"one rule only (a picker is up)", {"some output", r, "\u276F not a box"}, ""},
        {"rules with nothing between", {r, r}, ""},
        {"a box not starting with a glyph", {r, "  1. Yes", r}, ""},
        {"the last two rules count", {r, "\u276F old box", r, "output", r, "\u276F new", r}, "new"},
        {"the glyph's no-break space is not text", {r, "\u276F\u00a0hi", r}, "hi"},
        {"trailing blank rows dropped", {r, "\u276F hi", "", "", r}, "hi"},
        {"a single blank row stays and is empty", {r, "\u276F", r}, ""},
        {"30 characters then a 6-letter word: a line break", {r, "\u276F " + std::string(30, 'a'), "  bbbbbb", r},
         std::string(30, 'a') + "\nbbbbbb"},
        {"30 characters then a 7-letter word: wrapped", {r, "\u276F " + std::string(30, 'a'), "  bbbbbbb", r},
         std::string(30, 'a') + " bbbbbbb"},
        {"a line that starts with blanks keeps them", {r, "\u276F one", "    two", r}, "one\n  two"},
        {"shell mode keeps its mark", {r, "! ls", "  -la", r}, "!ls\n-la"},
        {"the prompt glyph of an older version", {r, "> hello", r}, "hello"},
        {"a glyph further in", {r, "  \u276F indented box", r}, "indented box"},
        {"a row of heavy lines is a rule", {"━━━━━━━━━━━━", "\u276F heavy", "━━━━━━━━━━━━"}, "heavy"},
        {"eleven lines are not a rule", {r, "\u276F x", "───────────", "  y", r}, "x\n─────────\ny"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InputDraft::read(screen(c.rows), 40), c.want);
    }
}

TEST(InputDraft, FaintCellsAndTheCaretAreNotText) {
    // A faint cell inside a draft is a blank; at the end of a row it is trimmed away.
    Row row = InputDraft::cellsOf("\u276F one two");
    // Cells 0 and 1 are the glyph and its blank, so index 6 is the first letter of "two". Blanked
    // in place, it leaves two blanks in a row: "one  wo".
    row[6].dim = true;  // the "t"
    Row tail = InputDraft::cellsOf("  end");
    for (auto c : InputDraft::cellsOf(" hint", true)) tail.push_back(c);
    std::vector<Row> rows = {InputDraft::cellsOf(rule()), row, tail, InputDraft::cellsOf(rule())};
    EXPECT_EQ(InputDraft::read(rows, 40), "one  wo\nend");

    // The caret over a letter of the draft (the user moved left) is that letter.
    Row caret = InputDraft::cellsOf("\u276F abc ");
    // Index 3 is the "b". It must stay in the draft, while the plain blank at the end of the row
    // is trimmed.
    caret[3].inverse = true;
    EXPECT_EQ(InputDraft::read({InputDraft::cellsOf(rule()), caret, InputDraft::cellsOf(rule())}, 40), "abc");
}

TEST(InputDraft, WideGlyphsCountTheirColumns) {
    // Eighteen wide glyphs fill 36 of a 40-column box's rows: the word goes on, cut there.
    std::string wide;
    for (int i = 0; i < 18; ++i) wide += "中";
    // Gives each wide glyph the empty second cell that its other column takes up. Three UTF-8
    // bytes serve as the sign of a wide glyph; the prompt glyph has three as well but fills one
    // column, so it is left out. Rule rows are built without this helper, since their characters
    // are also three bytes long and narrow.
    auto withHalves = [](const std::string& text) {
        Row out;
        for (const auto& c : InputDraft::cellsOf(text)) {
            out.push_back(c);
            if (c.ch.size() == 3 && c.ch != "\u276F") out.push_back(InputDraft::Cell{"", false, false});
        }
        return out;
    };
    std::vector<Row> rows = {InputDraft::cellsOf(rule()), withHalves("\u276F " + wide), withHalves("  中文 end"),
                             InputDraft::cellsOf(rule())};
    // With glyph and blank the first row ends at column 38. One more wide glyph would reach 40,
    // past the 39 that can be filled, so the pieces join without a blank. Counted as one column
    // each, the glyphs would end at 20 and the wrap would look like a typed line break.
    EXPECT_EQ(InputDraft::read(rows, 40), wide + "中文 end");
}

// The real screens: what the application reads from them.
TEST(InputDraft, ReadsTheRealClaudeCodeScreens) {
    std::string cjk;
    for (int i = 0; i < 33; ++i) cjk += "中文";
    const std::string wrapped =
        "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo ppp qqqqqqqq rrrr and then "
        "some more words to reach a third row of the box, which it does";
    struct Case {
        const char* fixture;
        std::string draft;
        // Rows the draft takes up on the screen, not its lines: the wrapped draft has no line
        // break and still counts 3. An empty draft counts 0.
        int rows;
        std::string mode;
        std::vector<std::string> queued;
    };
    const std::vector<Case> cases = {
        {"empty-box", "", 0, "auto", {}},
        {"draft-one-line", "hello draft", 1, "auto", {}},
        {"draft-wrapped", wrapped, 3, "auto", {}},
        {"draft-long-word", "see " + std::string(100, 'x') + " there", 2, "auto", {}},
        {"draft-wide", "héllo wörld 中文 ✅ done " + cjk, 2, "auto", {}},
        {"draft-lines", "first line\nsecond line\n  indented third", 3, "auto", {}},
        {"draft-shell-mode", "!ls -la", 1, "normal", {}},
        {"mode-auto", "", 0, "auto", {}},
        {"mode-normal", "", 0, "normal", {}},
        {"mode-edits", "", 0, "edits", {}},
        {"mode-plan", "", 0, "plan", {}},
        {"queued", "", 0, "auto", {"take me back", "keep me queued"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The session gets no context; the three readings below need just its terminal's model.
        auto session = std::make_shared<Session>("s", "/home/user/code/demo", std::weak_ptr<SessionContext>{});
        auto terminal = std::make_unique<HeadlessTerminal>();
        terminal->model = test::loadScreen(test::screenFixtureDir() + "/" + c.fixture + ".json");
        // A fixture that fails to load ends the whole test here, before the null model could be
        // read, so the fixtures after it are not tried.
        ASSERT_TRUE(terminal->model);
        session->terminal = std::move(terminal);
        EXPECT_EQ(session->inputDraft(), (Session::Draft{c.draft, c.rows}));
        EXPECT_EQ(Modes::claudeMode(session->screenRows()), c.mode);
        EXPECT_EQ(session->queuedMessages(), c.queued);
    }
}
