// The screen model everything reads: byte streams as Claude Code and shells write them, fed
// whole and split at every byte, must give the same rows, colours, faint cells and modes.
#include "sessions/TerminalModel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarvish;

namespace {

// Feeds the stream in pieces of `step` bytes (0: whole), as reads from a pty may cut it.
void feed(TerminalModel& m, std::string_view bytes, size_t step = 0) {
    if (step == 0) return m.write(bytes);
    for (size_t i = 0; i < bytes.size(); i += step) m.write(bytes.substr(i, step));
}

// Claude Code's input box as 2.1.348 draws it in each colour depth (terminal-model notes).
const std::string truecolorBox =
    "\x1b[38;2;136;136;136m" + std::string("────────────────────") + "\x1b[39m\r\n"
    "\xe2\x9d\xaf\xc2\xa0hello wor\x1b[7m \x1b[27m\r\n"
    "\x1b[38;2;136;136;136m────────────────────\x1b[39m\r\n";
const std::string sentBlockRgb =
    "\x1b[48;2;50;50;50m\x1b[38;2;168;168;168m\xe2\x9d\xaf \x1b[38;2;255;255;255msay hi please\x1b[39m      \x1b[49m\r\n";
const std::string sentBlock256 = "\x1b[48;5;236m\x1b[38;5;248m\xe2\x9d\xaf \x1b[38;5;231msay hi please\x1b[39m\x1b[49m\r\n";
const std::string hintRow =
    "\xe2\x9d\xaf\xc2\xa0\x1b[7mP\x1b[27m\x1b[2mress\x1b[9Gup\x1b[12Gto edit queued messages\x1b[22m\r\n";

}  // namespace

TEST(TerminalModel, ReadsRowsWhateverTheReadsLookLike) {
    for (size_t step : {0, 1, 2, 3, 7}) {
        SCOPED_TRACE("step " + std::to_string(step));
        TerminalModel m(6, 40);
        feed(m, truecolorBox + sentBlockRgb, step);
        auto rows = m.visibleRows();
        ASSERT_EQ(rows.size(), 6u);
        EXPECT_EQ(rows[0], "────────────────────");
        // The box glyph is followed by a no-break space, read as a plain one; the caret cell
        // is a blank and trailing blanks are trimmed.
        EXPECT_EQ(rows[1], "❯ hello wor");
        EXPECT_EQ(rows[3], "❯ say hi please");
        EXPECT_EQ(rows[5], "");
        // The caret is an inverse blank right after the draft.
        EXPECT_TRUE(m.cell(1, 11).reverse);
        EXPECT_FALSE(m.cell(1, 10).reverse);
        // A cell keeps its own character.
        EXPECT_EQ(m.cell(1, 1).text, "\xc2\xa0");
    }
}

TEST(TerminalModel, KeepsColourKinds) {
    TerminalModel m(4, 40);
    feed(m, sentBlockRgb + sentBlock256);
    auto rgbBack = m.cell(0, 0).background;
    EXPECT_EQ(rgbBack.kind, TerminalColor::Kind::rgb);
    EXPECT_EQ(rgbBack.red, 50);
    EXPECT_EQ(m.cell(0, 2).foreground, (TerminalColor{TerminalColor::Kind::rgb, 0, 255, 255, 255}));
    // The faint rewrite must leave the "2" of an RGB colour alone.
    EXPECT_FALSE(m.cell(0, 2).dim);
    auto paletteBack = m.cell(1, 0).background;
    EXPECT_EQ(paletteBack.kind, TerminalColor::Kind::palette);
    EXPECT_EQ(paletteBack.index, 236);
    EXPECT_EQ(m.cell(1, 0).foreground.index, 248);
    EXPECT_EQ(m.cell(2, 0).foreground.kind, TerminalColor::Kind::standard);
    EXPECT_EQ(m.cell(2, 0).background.kind, TerminalColor::Kind::standard);
}

TEST(TerminalModel, FaintCellsAreDimAndTheCaretLetterIsNot) {
    for (size_t step : {0, 1}) {
        SCOPED_TRACE("step " + std::to_string(step));
        TerminalModel m(3, 60);
        feed(m, hintRow + "after", step);
        EXPECT_EQ(m.visibleRows()[0], "❯ Press up to edit queued messages");
        EXPECT_TRUE(m.cell(0, 2).reverse);
        EXPECT_FALSE(m.cell(0, 2).dim);
        for (int col : {3, 6, 8, 11, 33}) {
            SCOPED_TRACE(col);
            EXPECT_TRUE(m.cell(0, col).dim);
        }
        // Cells skipped with CHA were never written, so they are not dim.
        EXPECT_FALSE(m.cell(0, 7).dim);
        // SGR 22 ends faint, and the rewrite must not leave bold on or faint stuck.
        EXPECT_FALSE(m.cell(1, 0).dim);
        EXPECT_FALSE(m.cell(1, 0).bold);
    }
}

TEST(TerminalModel, SgrResetAndBoldStillWork) {
    TerminalModel m(2, 20);
    feed(m, "\x1b[1;2ma\x1b[0mb\x1b[1mc\x1b[22md\x1b[2;38;5;2me\x1b[me");
    EXPECT_TRUE(m.cell(0, 0).bold);
    EXPECT_TRUE(m.cell(0, 0).dim);
    EXPECT_FALSE(m.cell(0, 1).bold || m.cell(0, 1).dim);
    EXPECT_TRUE(m.cell(0, 2).bold);
    EXPECT_FALSE(m.cell(0, 3).bold || m.cell(0, 3).dim);
    EXPECT_TRUE(m.cell(0, 4).dim);
    EXPECT_EQ(m.cell(0, 4).foreground, (TerminalColor{TerminalColor::Kind::palette, 2}));
    EXPECT_FALSE(m.cell(0, 5).dim);
}

TEST(TerminalModel, TracksModesAcrossSplitReadsAndResets) {
    struct Row {
        const char* name;
        std::vector<std::string> reads;
        TerminalScanner::Modes expected;
    };
    const Row rows[] = {
        {"claude start", {"\x1b" "7\x1b[r\x1b" "8\x1b[?25h\x1b[?25l\x1b[?2004h\x1b[?2031h\x1b[?1004h\x1b]0;Claude Code\x07"},
         {true, true, false, false}},
        {"split 2004", {"\x1b[?20", "04h"}, {true, false, false, false}},
        {"split after ESC", {"\x1b", "[?2004h"}, {true, false, false, false}},
        {"several in one", {"\x1b[?1049;2004h"}, {true, false, false, true}},
        {"claude exit",
         {"\x1b[?2004h\x1b[?1004h",
          "\x1b[?1004l\x1b[>4m\x1b[<u\x1b[?2031l\x1b[?2004l\x1b(B\x0f\x1b[0m\x1b[?1016l\x1b[?1006l\x1b[?25h"},
         {false, false, false, false}},
        {"RIS", {"\x1b[?2004h\x1b[?2026h", "\x1b" "c"}, {}},
        {"DECSTR", {"\x1b[?2004h", "\x1b[!p"}, {}},
        {"not a private mode", {"\x1b[2004h\x1b[20h"}, {}},
        {"inside a title", {"\x1b]0;[?2004h\x07"}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TerminalModel m(3, 20);
        for (const auto& r : row.reads) m.write(r);
        EXPECT_EQ(m.modes(), row.expected);
    }
}

TEST(TerminalModel, ReportsTitlesAndFoldersSplitOrWhole) {
    const std::string stream =
        "\x1b]0;Claude Code\x07" "text" "\x1b]7;file://host/tmp/a%20b\x1b\\" "\x1b]2;second\x1b\\" "\x1b]1;icon\x07";
    for (size_t step : {0, 1, 4}) {
        SCOPED_TRACE(step);
        TerminalModel m(3, 30);
        std::vector<std::string> titles, folders;
        m.titleChanged.connect([&](const std::string& t) { titles.push_back(t); });
        m.directoryReported.connect([&](const std::string& d) { folders.push_back(d); });
        feed(m, stream, step);
        EXPECT_EQ(titles, (std::vector<std::string>{"Claude Code", "second"}));
        EXPECT_EQ(folders, (std::vector<std::string>{"file://host/tmp/a%20b"}));
        EXPECT_EQ(m.title(), "second");
        EXPECT_EQ(m.visibleRows()[0], "text");
    }
}

TEST(TerminalModel, WideGlyphsTakeTwoCells) {
    TerminalModel m(2, 20);
    m.write("a中b🤖c");
    EXPECT_EQ(m.visibleRows()[0], "a中b🤖c");
    EXPECT_EQ(m.cell(0, 1).width, 2);
    EXPECT_EQ(m.cell(0, 2).width, 0);
    EXPECT_EQ(m.cell(0, 3).text, "b");
    EXPECT_EQ(m.cursor().col, 7);
}

TEST(TerminalModel, ScrollbackFollowsTheViewAndIsDroppedOnAWidthChange) {
    TerminalModel m(3, 10, 100);
    for (int i = 1; i <= 6; ++i) m.write("line " + std::to_string(i) + (i < 6 ? "\r\n" : ""));
    EXPECT_EQ(m.visibleRows(), (std::vector<std::string>{"line 4", "line 5", "line 6"}));
    EXPECT_EQ(m.scrollbackLines(), 3u);
    EXPECT_EQ(m.visibleRows(2), (std::vector<std::string>{"line 2", "line 3", "line 4"}));
    EXPECT_EQ(m.visibleRows(99), (std::vector<std::string>{"line 1", "line 2", "line 3"}));
    EXPECT_EQ(m.cell(0, 5, 3).text, "1");

    // Taller: the newest scrolled-off line comes back on top, as the screen keeps its bottom.
    m.resize(4, 10);
    EXPECT_EQ(m.visibleRows(), (std::vector<std::string>{"line 3", "line 4", "line 5", "line 6"}));
    m.resize(4, 12);
    EXPECT_EQ(m.scrollbackLines(), 0u);
    EXPECT_EQ(m.visibleRows().size(), 4u);
    EXPECT_EQ(m.visibleRows(5), m.visibleRows());
}

TEST(TerminalModel, RowsOutsideTheGridAreEmpty) {
    TerminalModel m(2, 5);
    m.write(std::string_view("a\0b", 3));
    EXPECT_EQ(m.rowText(-1), "");
    EXPECT_EQ(m.rowText(2), "");
    EXPECT_EQ(m.cell(5, 0).text, "");
    EXPECT_EQ(m.cell(0, 9).text, "");
}

TEST(TerminalModel, NeverAnswersQueries) {
    // libvterm would answer DA1 itself; only VTE's answer may reach the program. Nothing to
    // observe but that it does not crash and the screen is untouched.
    TerminalModel m(2, 10);
    m.write("\x1b[c\x1b[>0q\x1b[?u\x1b]7501;?\x07\x1b[6nok");
    EXPECT_EQ(m.visibleRows()[0], "ok");
}
