// The grid's rules without a window: panes per row at the widths where the layout turns, the
// members rule and what counts as waiting.
#include "windows/GridLayout.hpp"

#include <gtest/gtest.h>

using namespace tarvish;

TEST(GridLayout, RowsTurnAtTheWidthsWherePanesWouldGetTooNarrow) {
    struct Row {
        const char* name;
        int panes;
        double width;
        // Panes in each row from the top, adding up to the number of panes; no panes means no
        // rows, not one empty row.
        std::vector<int> want;
    };
    // Two columns need 1218 and three need 1824, 606 more. Five panes at 1600 therefore get two
    // columns: 2, 2 and 1. Four stay 2 + 2 however wide the window is.
    const Row rows[] = {
        {"no panes", 0, 1600, {}},
        {"one pane on any width", 1, 300, {1}},
        {"two at 1218", 2, 1218, {2}},
        {"two at 1217", 2, 1217, {1, 1}},
        {"three at 1824", 3, 1824, {3}},
        {"three at 1823", 3, 1823, {2, 1}},
        {"three below 1218", 3, 1217, {1, 1, 1}},
        {"four wide: never 3 + 1", 4, 3000, {2, 2}},
        {"four at 1218", 4, 1218, {2, 2}},
        {"four below 1218", 4, 1200, {1, 1, 1, 1}},
        {"five picked by hand, wide", 5, 1824, {3, 2}},
        {"five between", 5, 1600, {2, 2, 1}},
        {"five narrow", 5, 900, {1, 1, 1, 1, 1}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(GridLayout::rows(r.panes, r.width), r.want);
    }
    // Two columns at 1218 give each pane exactly the narrowest width.
    EXPECT_DOUBLE_EQ(GridLayout::paneWidth(2, 1218), GridLayout::minimumPaneWidth);
}

TEST(GridLayout, MembersAreTheMostRecentInTabOrder) {
    using L = std::vector<std::string>;
    // The four most recent are e, a, f and c, so b drops out; the result then follows the tab
    // order, not the order of use.
    EXPECT_EQ(GridLayout::members({"a", "b", "c", "d", "e", "f"}, {"e", "a", "f", "c", "b"}, 4), (L{"a", "c", "e", "f"}));
    // An id without a tab is skipped and takes up no place.
    EXPECT_EQ(GridLayout::members({"a", "b", "c"}, {"c", "gone"}, 4), (L{"a", "b", "c"}));
    EXPECT_EQ(GridLayout::members({"a", "b", "c", "d", "e"}, {"d"}, 3), (L{"a", "b", "d"})) << "never-used tabs fill up";
    EXPECT_TRUE(GridLayout::members({}, {"a"}, 4).empty());
}

TEST(GridLayout, WaitingKinds) {
    for (const char* kind : {"answer", "permission", "env", "denied"}) EXPECT_TRUE(GridLayout::isWaiting(kind, false)) << kind;
    for (const char* kind : {"suggestion", "preview", ""}) EXPECT_FALSE(GridLayout::isWaiting(kind, false)) << kind;
    EXPECT_FALSE(GridLayout::isWaiting(std::nullopt, false));
    // The flag is enough by itself: the same kind doesn't wait when it is false.
    EXPECT_TRUE(GridLayout::isWaiting("suggestion", true)) << "a question on the bar waits";
}

// The check returns a list of what failed, so an empty one means it passed.
TEST(GridLayout, TheBuiltInCheckHolds) { EXPECT_EQ(GridLayout::selfCheck(), std::vector<std::string>{}); }
