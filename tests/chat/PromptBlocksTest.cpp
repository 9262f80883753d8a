// The highlights of the user's prompts on the terminal: the glyph finder, the text finder, the
// input box they never touch, and the geometry of one highlight.
#include <gtest/gtest.h>

#include "../sessions/ScreenFixture.hpp"
#include "chat/PromptBlocks.hpp"
#include "sessions/TerminalModel.hpp"

namespace tarvish::test {
namespace {

const std::string rule = [] {
    std::string r;
    for (int i = 0; i < 20; ++i) r += "\u2500";
    return r;
}();

// A screen of these rows (top first); a row may carry SGR sequences.
std::unique_ptr<TerminalModel> screenOf(const std::vector<std::string>& rows, int cols = 60) {
    auto m = std::make_unique<TerminalModel>(static_cast<int>(rows.size()), cols);
    std::string bytes;
    for (size_t r = 0; r < rows.size(); ++r) bytes += "\x1b[" + std::to_string(r + 1) + ";1H" + rows[r] + "\x1b[0m";
    m->write(bytes);
    return m;
}

std::vector<PromptBlock> byGlyph(const TerminalModel& m) { return PromptBlocks::userBlocks({m, 0}); }
std::vector<PromptBlock> byText(const std::vector<std::string>& messages, const TerminalModel& m) {
    return PromptBlocks::blocks(PromptBlocks::normalise(messages), {m, 0});
}

TEST(PromptBlocks, CapturedQueuedScreen) {
    // Claude Code 2.1.348 with one prompt running and two queued: each prompt row on #323232
    // is a block; the hint in the input box is never one.
    auto m = loadScreen(screenFixtureDir() + "/queued.json");
    ASSERT_TRUE(m);
    const std::vector<PromptBlock> expected{{11, 11, 0, 29}, {16, 16, 0, 13}, {18, 18, 0, 15}};
    auto glyph = byGlyph(*m);
    ASSERT_EQ(glyph.size(), 3u);
    for (size_t i = 0; i < glyph.size(); ++i) {
        EXPECT_EQ(glyph[i].firstRow, expected[i].firstRow);
        EXPECT_EQ(glyph[i].lastRow, expected[i].lastRow);
        EXPECT_EQ(glyph[i].startCol, 0);
        EXPECT_EQ(TerminalColor::Kind::rgb, m->cell(glyph[i].firstRow, 0).background.kind);
    }
    auto text = byText({"Wait for it [[bash sleep 8]]", "take me back", "  keep\nme   queued "}, *m);
    ASSERT_EQ(text.size(), 3u);
    for (size_t i = 0; i < text.size(); ++i) EXPECT_EQ(text[i].firstRow, expected[i].firstRow);
    // The input box's own "❯" hint row matches neither finder, even by its exact words.
    for (const auto& b : byText({"Press up to edit queued messages"}, *m)) EXPECT_NE(b.firstRow, 27);
    EXPECT_TRUE(byText({"Press up to edit queued messages"}, *m).empty());
}

TEST(PromptBlocks, GlyphFinderTable) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<PromptBlock> blocks;
    };
    const std::vector<Case> cases{
        {"> on the default background is no prompt", {"> not a prompt", "", rule, "> ", rule}, {}},
        {"❯ with its continuation indented two columns",
         {"\u276F first line", "  second line", "   three spaces stop", "", rule, "\u276F ", rule},
         {{0, 1, 0, 12}}},
        {"❯ continuation not indented stops", {"\u276F first", "second", ""}, {{0, 0, 0, 6}}},
        {"coloured glyph takes rows of the same background whatever their indent",
         {"\x1b[48;5;236m\u276F one\x1b[0m", "\x1b[48;5;236mno indent at all\x1b[0m", "\x1b[48;5;237mother\x1b[0m"},
         {{0, 1, 0, 15}}},
        {"> on a coloured cell is a prompt", {"\x1b[48;2;50;50;50m> hi there\x1b[0m", "plain"}, {{0, 0, 0, 9}}},
        {"indented glyph keeps its column", {"   \u276F indented", "     more", ""}, {{0, 1, 3, 12}}},
        {"a block reaching the bottom ends at the last row", {"", "\u276F a", "  b"}, {{1, 2, 0, 2}}},
        {"three rules: only the last two bound the box",
         {rule, "\u276F above", rule, "\u276F in box", rule},
         {{1, 1, 0, 6}}},
        {"fewer than two rules exclude nothing", {rule, "\u276F x y"}, {{1, 1, 0, 4}}},
        {"the cursor of Claude Code's trust menu is no prompt",
         {" Do you trust the files in this folder?", "", " \u276F 1. Yes, proceed", "   2. No, exit", "",
          " Enter to confirm \u00B7 Esc to exit"},
         {}},
        {"a permission menu's cursor on a coloured cell is no prompt either",
         {"\x1b[48;5;236m\u276F 2. Yes, and don't ask again\x1b[0m", "  3. No"}, {}},
        {"a prompt that starts with a number without a full stop is one", {"\u276F 12 monkeys", ""}, {{0, 0, 0, 11}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = screenOf(c.rows);
        EXPECT_EQ(byGlyph(*m), c.blocks);
    }
}

TEST(PromptBlocks, TextFinderTable) {
    const std::string wrapped = "please look at the failing checkout test and tell me why the discount is applied after tax";
    struct Case {
        const char* name;
        std::vector<std::string> messages;
        std::vector<std::string> rows;
        std::vector<PromptBlock> blocks;
    };
    const std::vector<Case> cases{
        {"a one-character row never matches", {"x"}, {"x", "> x"}, {}},
        {"a short message matches only its whole words", {"fix it"}, {"fix", "fix it", "> fix it now"}, {{1, 1, 0, 5}}},
        {"a glyph and its space are dropped before comparing", {"run the tests"}, {"  \u276F run the tests"}, {{0, 0, 2, 16}}},
        {"a long message wrapped over four rows",
         {wrapped},
         {"\u276F please look at the failing", "  checkout test and tell me why", "  the discount is applied", "  after tax", "",
          "after tax"},
         {{0, 3, 0, 30}}},
        {"a long message matched by a prefix of its first row", {wrapped}, {"please look at the failing checkout"}, {{0, 0, 0, 34}}},
        {"a row of another text stops the block", {"alpha beta gamma delta"}, {"alpha beta gamma", "something else"}, {{0, 0, 0, 15}}},
        {"the first message in order wins, the scan resumes after the block",
         {"one two three", "four five six"},
         {"one two three", "four five six", "", "four five six"},
         {{0, 0, 0, 12}, {1, 1, 0, 12}, {3, 3, 0, 12}}},
        {"rows in the input box are skipped", {"hello there"}, {rule, "hello there", rule}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = screenOf(c.rows);
        EXPECT_EQ(byText(c.messages, *m), c.blocks);
    }
    EXPECT_EQ(PromptBlocks::normalise({"  a \t b\n", "   ", "", "c"}), (std::vector<std::string>{"a b", "c"}));
}

TEST(PromptBlocks, ScrolledBackRowsHaveNoColoursSoOnlyTheCurvedGlyphCounts) {
    TerminalModel m(3, 40);
    m.write("\x1b[48;5;236m> coloured\x1b[0m\r\n\u276F curved\r\nx\r\ny\r\nz\r\nw\r\n");
    EXPECT_TRUE(byGlyph(m).empty());
    auto back = PromptBlocks::userBlocks({m, 4});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].firstRow, 1);
}

TEST(PromptBlocks, HighlightGeometry) {
    // Cells of 8 × 16 in a layer 400 wide.
    struct Case {
        const char* name;
        PromptBlock block;
        PromptBlocks::Rect body, bar;
    };
    const std::vector<Case> cases{
        {"a block at column 0 starts 6 left of the first cell", {2, 3, 0, 9}, {-6, 33, 94, 30}, {-6, 36, 2.5, 24}},
        {"indented", {0, 0, 4, 4}, {26, 1, 22, 14}, {26, 4, 2.5, 8}},
        {"never closer than 4 to the right edge", {0, 0, 0, 99}, {-6, 1, 402, 14}, {-6, 4, 2.5, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = PromptBlocks::highlight(c.block, 8, 16, 400);
        EXPECT_EQ(h.body, c.body);
        EXPECT_EQ(h.bar, c.bar);
        EXPECT_LE(h.body.x + h.body.width, 400 - 4);
    }
}

}  // namespace
}  // namespace tarvish::test
