// The wrap layout's rows, sizes and frames.
#include "bar/WrapLayout.hpp"

#include <gtest/gtest.h>

using namespace tarvish;
using namespace tarvish::WrapLayout;

namespace {
// Makes children of one shared height, for cases where just the widths matter.
std::vector<Size> widths(std::initializer_list<double> ws, double h = 10) {
    std::vector<Size> out;
    for (double w : ws) out.push_back({w, h});
    return out;
}
std::vector<double> xs(const std::vector<Frame>& frames) {
    std::vector<double> out;
    for (const auto& f : frames) out.push_back(f.x);
    return out;
}
std::vector<double> ys(const std::vector<Frame>& frames) {
    std::vector<double> out;
    for (const auto& f : frames) out.push_back(f.y);
    return out;
}
}  // namespace

// A row lists the indices of its children and its width includes the spacing of 8 between them, so
// 40 + 8 + 50 gives 98.
TEST(WrapLayout, RowsWrapWhenTheWidthRunsOut) {
    struct Row {
        const char* name;
        std::vector<Size> children;
        double width;
        std::vector<std::vector<size_t>> rows;
        std::vector<double> widths;
    };
    // The limit is inclusive: 46 + 8 + 46 = 100 still fits, while 98 + 8 + 60 = 166 wraps. An
    // over-wide child keeps its full 150 as the row's width. The 0-by-0 child appears in no row; a
    // second spacing for it would make 106 and force a wrap.
    std::vector<Row> rows = {
        {"40, 50, 60 in 100", widths({40, 50, 60}), 100, {{0, 1}, {2}}, {98, 60}},
        {"two 46s fit exactly", widths({46, 46}), 100, {{0, 1}}, {100}},
        {"an over-wide child stands alone", widths({30, 150, 20}), 100, {{0}, {1}, {2}}, {30, 150, 20}},
        {"over-wide first", widths({150, 20}), 100, {{0}, {1}}, {150, 20}},
        {"a 0-by-0 child takes no spacing", {{40, 10}, {0, 0}, {50, 10}}, 100, {{0, 2}}, {98}},
        {"unbounded: one row", widths({400, 400}), unbounded, {{0, 1}}, {808}},
        {"no children", {}, 100, {}, {}},
    };
    for (const auto& r : rows) {
        auto found = WrapLayout::rows(r.children, r.width, 8);
        std::vector<std::vector<size_t>> items;
        std::vector<double> ws;
        for (const auto& row : found) {
            items.push_back(row.items);
            ws.push_back(row.width);
        }
        EXPECT_EQ(items, r.rows) << r.name;
        EXPECT_EQ(ws, r.widths) << r.name;
    }
}

TEST(WrapLayout, SizesAndFrames) {
    // Heights: rows 20, 30 and 20 with spacing 8 answer 86; the proposed width is answered as is.
    std::vector<Size> three{{90, 20}, {90, 30}, {90, 20}};
    // Two children need 90 + 8 + 90 = 188, more than 100, so each takes its own row and the height
    // is 20 + 8 + 30 + 8 + 20.
    EXPECT_EQ(fit(three, 100, 8), (Size{100, 86}));
    // With no width to answer back, the content's own width is the answer: 40 + 8 + 50 = 98.
    EXPECT_EQ(fit(widths({40, 50}), unbounded, 8), (Size{98, 10}));
    EXPECT_EQ(fit({}, unbounded, 8), (Size{0, 0}));

    // A shorter child is centred in its row.
    auto frames = arrange({{20, 20}, {30, 30}}, 100, 8, false);
    // The 20-high child sits (30 - 20) / 2 = 5 down in a row as high as its tallest child.
    EXPECT_EQ(ys(frames), (std::vector<double>{5, 0}));
    EXPECT_EQ(xs(frames), (std::vector<double>{0, 28}));

    // Centred rows; an over-wide child sticks out to the left.
    frames = arrange(widths({150, 40}), 100, 8, true);
    // Each row is centred by (100 - width) / 2, which gives -25 for 150 and 30 for 40; the second
    // row starts at 10 + 8 = 18.
    EXPECT_EQ(xs(frames), (std::vector<double>{-25, 30}));
    EXPECT_EQ(ys(frames), (std::vector<double>{0, 18}));
    frames = arrange({{40, 10}, {0, 0}, {50, 10}}, 100, 8, false);
    // An empty child still gets a frame, marked as not placed, so frames and children share their
    // indices. The third child starts at 40 + 8 = 48, after a single spacing.
    EXPECT_FALSE(frames[1].placed);
    EXPECT_EQ(frames[2].x, 48);
}
