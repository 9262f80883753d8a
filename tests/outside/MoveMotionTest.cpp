// The invite's motion and layout numbers: the picture sequence's frames (the published values
// of the opening and the closing), the card's scale in panels of several sizes, and its slide.
#include <gtest/gtest.h>

#include <cmath>

#include "outside/MoveMotion.hpp"

namespace tarvish::test {
namespace {

double rounded(double v) { return std::round(v * 10000) / 10000; }

TEST(MoveMotion, TheFramesOpenPauseAndClose) {
    const auto frames = MoveMotion::frames();
    ASSERT_EQ(frames.size(), 95u);
    const double opening[] = {0,      0.1214, 0.3362, 0.5357, 0.6902, 0.7997, 0.8734, 0.9213,
                              0.9518, 0.9707, 0.9824, 0.9895, 0.9938, 0.9963, 0.9978, 0.9987};
    const double backdrop[] = {0, 0.1667, 0.3333, 0.5, 0.6667, 0.8333};
    const double closing[] = {1, 0.9657, 0.8628, 0.6914, 0.4513, 0.1427, 0};
    for (int i = 0; i < 95; ++i) {
        SCOPED_TRACE(i);
        const auto& f = frames[static_cast<size_t>(i)];
        if (i < 12 || i >= 80) {
            EXPECT_EQ(f.progress, 0);
            EXPECT_EQ(f.backdrop, 0);
        } else if (i < 28) {
            EXPECT_EQ(rounded(f.progress), opening[i - 12]);
            EXPECT_LT(f.progress, 1) << "the spring never quite arrives";
            EXPECT_EQ(rounded(f.backdrop), i - 12 < 6 ? backdrop[i - 12] : 1);
        } else if (i < 73) {
            EXPECT_EQ(f.progress, 1);
            EXPECT_EQ(f.backdrop, 1);
        } else {
            EXPECT_EQ(rounded(f.progress), closing[i - 73]);
            EXPECT_EQ(f.backdrop, f.progress);
        }
    }
}

TEST(MoveMotion, TheCardScalesToItsPanelButNotBelowAThird) {
    struct Case {
        const char* name;
        double pw, ph, scale;
    };
    const Case cases[] = {
        {"the full size", 1018, 477, 1},
        {"a larger panel", 2000, 1200, 1},
        {"narrower", 533, 1000, 0.5},
        {"lower", 2000, 264.5, 0.5},
        {"the tighter side decides", 775.5, 400, 0.75},
        {"tiny", 100, 80, 0.3},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(MoveMotion::scale(c.pw, c.ph), c.scale) << c.name;
}

TEST(MoveMotion, TheCardSlidesDownFromAboveAndLeavesQuickly) {
    EXPECT_DOUBLE_EQ(MoveMotion::offset(0, 1), -433);
    EXPECT_DOUBLE_EQ(MoveMotion::offset(0, 0.5), -220.5);
    EXPECT_DOUBLE_EQ(MoveMotion::offset(1, 0.5), 0);
    EXPECT_EQ(MoveMotion::opening(0), 0);
    EXPECT_GT(MoveMotion::opening(1), 0.9999);
    EXPECT_EQ(MoveMotion::closing(0), 1);
    EXPECT_EQ(MoveMotion::closing(0.18), 0);
    EXPECT_EQ(MoveMotion::closing(1), 0);
    EXPECT_EQ(MoveMotion::easeOut(0, 0.2), 0);
    EXPECT_EQ(MoveMotion::easeOut(0.2, 0.2), 1);
    EXPECT_GT(MoveMotion::easeOut(0.1, 0.2), 0.5) << "eases out: more than half way at half time";
}

}  // namespace
}  // namespace tarvish::test
