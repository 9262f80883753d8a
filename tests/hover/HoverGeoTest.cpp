// The select overlay's pure parts: decoding a block, its outline and handles, dragging a handle,
// where the bar, the ask panel and the answer card go.
#include <gtest/gtest.h>

#include "hover/HoverGeo.hpp"

namespace tarvish::test {
namespace {

constexpr HoverCell cell{10, 20};

std::string spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }

TEST(HoverBlockTest, DecodesOnlyAWholeBlock) {
    const std::string whole =
        R"({"kind":"reply","startRow":1,"startCol":2,"endRow":3,"endCol":40,"text":"Hi","label":"Claude's reply","extra":1})";
    auto b = HoverBlock::decode(whole);
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, (HoverBlock{"reply", 1, 2, 3, 40, "Hi", "Claude's reply"}));
    const struct {
        const char* name;
        std::string json;
    } refused[] = {
        {"no label", R"({"kind":"reply","startRow":1,"startCol":2,"endRow":3,"endCol":40,"text":"Hi"})"},
        {"a row as text", R"({"kind":"reply","startRow":"1","startCol":2,"endRow":3,"endCol":40,"text":"Hi","label":"x"})"},
        {"a fraction", R"({"kind":"reply","startRow":1.5,"startCol":2,"endRow":3,"endCol":40,"text":"Hi","label":"x"})"},
        {"empty", ""},
        {"an array", "[]"},
    };
    for (const auto& c : refused) EXPECT_FALSE(HoverBlock::decode(c.json)) << c.name;
    HoverBlock other = *b;
    other.label = "another";
    EXPECT_NE(other, *b);
}

TEST(HoverBlockTest, ASelectionIsInBufferRowsAndWrapsForProseKinds) {
    const struct {
        const char* kind;
        int startCol, columns, wrap;
    } cases[] = {{"reply", 2, 80, 78}, {"code", 5, 80, 75}, {"output", 80, 80, 0}, {"url", 2, 80, 0}, {"text", 0, 80, 0}};
    for (const auto& c : cases) {
        auto s = HoverSel::fromBlock({c.kind, 1, c.startCol, 3, 9, "t", "l"}, 100, c.columns);
        EXPECT_EQ(s.sr, 101);
        EXPECT_EQ(s.er, 103);
        EXPECT_EQ(s.wrapWidth, c.wrap) << c.kind;
        EXPECT_FALSE(s.adjusted);
    }
}

TEST(HoverGeoTest, TheOutlineCoversEveryRowsText) {
    const std::vector<std::string> rows = {"", "    abcdefgh", "  xy", "      longer line here", ""};
    HoverSel s{1, 4, 3, 5, "reply", "l", "t"};
    // The middle row pulls the left edge to its indentation; the longer last row does not widen it.
    EXPECT_EQ(HoverGeo::rect(s, rows, 0, cell), (HoverRect{16, 19, 108, 62}));
    // One row: the columns alone.
    EXPECT_EQ(HoverGeo::rect({2, 2, 2, 3, "x", "", ""}, rows, 0, cell), (HoverRect{16, 39, 28, 22}));
    // Scrolled: rows count from the top visible row; a part above the screen reaches above it.
    EXPECT_EQ(HoverGeo::rect({99, 2, 101, 3, "x", "", ""}, rows, 100, cell)->y, -21);
    EXPECT_FALSE(HoverGeo::rect({90, 0, 99, 3, "x", "", ""}, rows, 100, cell)) << "entirely above";
    EXPECT_FALSE(HoverGeo::rect({105, 0, 106, 3, "x", "", ""}, rows, 100, cell)) << "entirely below";
    EXPECT_FALSE(HoverGeo::rect(s, rows, 0, {0, 0})) << "before the first layout";

    auto h = HoverGeo::handles(s, 0, cell);
    EXPECT_EQ(h.start, (HoverRect{38, 19, 2, 22}));
    EXPECT_EQ(h.end, (HoverRect{60, 59, 2, 22}));
}

TEST(HoverGeoTest, DraggingAHandle) {
    const HoverSel reply{10, 4, 12, 20, "reply", "Claude's reply", "text", 78, false};
    std::vector<std::array<int, 4>> asked;
    auto rangeText = [&asked](int first, int sc, int last, int ec) {
        asked.push_back({first, sc, last, ec});
        std::string t = "x";
        for (int i = first; i < last; ++i) t += "\nx";
        return t;
    };
    const struct {
        const char* name;
        HoverSel sel;
        bool start;
        double x, y;
        int sr, sc, er, ec;
        const char* kind;
        const char* label;
    } cases[] = {
        {"end above start: the ends swap", reply, false, 75, 30, 9, 7, 10, 4, "range", "2 lines you picked"},
        {"halves round away from zero", reply, true, 45, 41, 10, 5, 12, 20, "range", "3 lines you picked"},
        {"left of column 0 gives column 0", reply, true, -15, 41, 10, 0, 12, 20, "range", "3 lines you picked"},
        {"the end handle's cell is the one to its left", reply, false, 3, 81, 10, 4, 12, 0, "range", "3 lines you picked"},
        {"one row", reply, false, 201, 45, 10, 4, 10, 19, "range", "a line you picked"},
        {"code stays code", {10, 4, 12, 20, "code", "c", "t", 0, false}, true, 40, 45, 10, 4, 12, 20, "code", "3 lines you picked"},
        {"rows clamp to the screen", reply, false, 100, 10000, 10, 4, 37, 9, "range", "28 lines you picked"},
    };
    for (const auto& c : cases) {
        auto out = HoverGeo::drag(c.sel, c.start, c.x, c.y, 8, 30, cell, 80, rangeText);
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ((std::array<int, 4>{out->sr, out->sc, out->er, out->ec}), (std::array<int, 4>{c.sr, c.sc, c.er, c.ec})) << c.name;
        EXPECT_EQ(out->kind, c.kind) << c.name;
        EXPECT_EQ(out->label, c.label) << c.name;
        EXPECT_TRUE(out->adjusted);
        EXPECT_EQ(out->wrapWidth, 80);
    }
    // A start above the screen is cut at the screen's first row, from column 0.
    asked.clear();
    HoverGeo::drag({5, 9, 12, 20, "reply", "", ""}, false, 100, 90, 8, 30, cell, 80, rangeText);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (std::array<int, 4>{0, 0, 4, 9}));
    EXPECT_FALSE(HoverGeo::drag(reply, true, 1, 1, 8, 30, {0, 0}, 80, rangeText)) << "no cell size";
}

HoverPlace::Sizes sizes() { return {{126, 200}, {250, 130}, {500, 50}, {490, 48}}; }

// Rows 2 to 4 hold the selected text (columns 2 to 21); `extra` adds text elsewhere.
std::vector<std::string> screen(std::vector<std::pair<int, int>> extra = {}) {
    std::vector<std::string> rows(32);
    for (int r = 2; r <= 4; ++r) rows[static_cast<size_t>(r)] = "  " + std::string(20, 'a');
    for (auto [row, col] : extra) rows[static_cast<size_t>(row)].resize(static_cast<size_t>(col), ' '), rows[static_cast<size_t>(row)] += "text";
    return rows;
}

TEST(HoverPlaceTest, WhereTheBarGoes) {
    const HoverRect text{16, 39, 208, 62};
    const struct {
        const char* name;
        HoverRect text;
        std::vector<std::pair<int, int>> extra;
        HoverSize bounds;
        HoverPlace::Layout want;
    } cases[] = {
        {"beside: the least extra height wins", text, {}, {840, 640},
         {{16, 39, 816, 62}, std::nullopt, {327, 44, 500, 50}, HoverButtonStyle::row}},
        {"beside: on equal extra, column first", {16, 39, 208, 262}, {}, {840, 640},
         {{16, 39, 816, 262}, std::nullopt, {701, 44, 126, 200}, HoverButtonStyle::column}},
        {"beside with a tab below the text", text, {{6, 20}}, {600, 640},
         {{16, 39, 576, 62}, HoverRect{332, 39, 260, 140}, {337, 44, 250, 130}, HoverButtonStyle::grid}},
        {"a tab over text is refused: below", text, {{6, 50}}, {600, 640},
         {text, std::nullopt, {6, 105, 490, 48}, HoverButtonStyle::below}},
        {"text to the right: below", text, {{3, 40}}, {840, 640},
         {text, std::nullopt, {6, 105, 490, 48}, HoverButtonStyle::below}},
        {"near the bottom: above", {16, 580, 208, 42}, {{29, 40}}, {840, 640},
         {{16, 580, 208, 42}, std::nullopt, {6, 528, 490, 48}, HoverButtonStyle::below}},
    };
    for (const auto& c : cases) {
        const int first = static_cast<int>((c.text.y + 1) / cell.height);
        const int last = first + static_cast<int>((c.text.height - 2) / cell.height) - 1;
        EXPECT_EQ(HoverPlace::layout(c.text, screen(c.extra), first, last, cell, c.bounds, sizes()), c.want) << c.name;
    }
}

TEST(HoverPlaceTest, BlankToTheRight) {
    const std::vector<std::string> rows = {"abc  ", "ab", "abcdef"};
    EXPECT_TRUE(HoverPlace::emptyFrom(rows, 3, 0, 1));
    EXPECT_FALSE(HoverPlace::emptyFrom(rows, 3, 0, 2));
    EXPECT_TRUE(HoverPlace::emptyFrom(rows, 3, 5, 9)) << "rows off the screen count as blank";
    EXPECT_FALSE(HoverPlace::emptyFrom({"\u2500\u2500x"}, 2, 0, 0)) << "columns are code points";
}

TEST(HoverPlaceTest, TheAnswerCardAndTheAskPanel) {
    const HoverSize b{840, 640}, card{400, 150};
    const struct {
        const char* name;
        HoverRect around;
        HoverSize size;
        HoverRect want;
    } answers[] = {
        {"below", {16, 39, 208, 62}, card, {16, 109, 400, 150}},
        {"above", {16, 500, 208, 62}, card, {16, 342, 400, 150}},
        {"to the right", {16, 10, 208, 600}, card, {232, 10, 400, 150}},
        {"over it, as low as it fits", {16, 10, 700, 600}, card, {16, 484, 400, 150}},
        {"no bigger than the view", {0, 0, 0, 0}, {900, 700}, {6, 6, 828, 628}},
    };
    for (const auto& c : answers) EXPECT_EQ(HoverPlace::answer(c.size, c.around, b), c.want) << c.name;

    const HoverPlace::Layout low{{16, 39, 816, 62}, std::nullopt, {327, 44, 500, 50}, HoverButtonStyle::row};
    const HoverPlace::Layout high{{16, 400, 816, 62}, std::nullopt, {327, 405, 500, 50}, HoverButtonStyle::row};
    const HoverPlace::Layout tabbed{{16, 39, 576, 62}, HoverRect{332, 39, 260, 140}, {337, 44, 250, 130}, HoverButtonStyle::grid};
    const HoverSize panel{304, 300};
    EXPECT_EQ(HoverPlace::askPanel(panel, low, b), (HoverRect{523, 107, 304, 300})) << "below the card";
    EXPECT_EQ(HoverPlace::askPanel(panel, tabbed, b), (HoverRect{283, 185, 304, 300})) << "below the tab";
    EXPECT_EQ(HoverPlace::askPanel(panel, high, b), (HoverRect{523, 94, 304, 300})) << "above the card";
    EXPECT_EQ(HoverPlace::askPanel(panel, low, {840, 360}), (HoverRect{15, 44, 304, 300})) << "left of the bar";
    EXPECT_EQ(HoverPlace::askPanel(panel, low, {200, 200}), (HoverRect{6, 6, 188, 188})) << "never off the view";
}

}  // namespace
}  // namespace tarvish::test
