// The avatar's measures and the bubble tail's outline, without drawing.
#include <gtest/gtest.h>

#include "bar/BarViewModel.hpp"
#include "kit/AvatarGeometry.hpp"

using namespace tarvish;

TEST(AvatarGeometry, MeasuresAtSize26) {
    // The measures scale with the size s = 26: the frame is 1.15 s = 29.9, and the face of width s
    // is centred in it, at (29.9 - 26) / 2 = 1.95.
    auto g = AvatarGeometry::of(26, false);
    EXPECT_NEAR(g.frame, 29.9, 1e-9);
    EXPECT_NEAR(g.face.width, 26, 1e-9);
    EXPECT_NEAR(g.face.x, 1.95, 1e-9);
    EXPECT_NEAR(g.visor.width, 17.16, 1e-9);
    EXPECT_NEAR(g.visor.height, 7.02, 1e-9);
    EXPECT_NEAR(g.visor.y + g.visor.height / 2, 29.9 / 2 + 0.78, 1e-9) << "the visor sits 0.03 s low";
    EXPECT_NEAR(g.leftEye.width, 3.64, 1e-9);
    EXPECT_NEAR(g.leftEye.height, 2.08, 1e-9);
    EXPECT_NEAR(g.rightEye.x - (g.leftEye.x + g.leftEye.width), 2.6, 1e-9) << "eyes 0.1 s apart";
    // The flag changes the eyes' height, from 0.08 s = 2.08 to 0.02 s = 0.52.
    EXPECT_NEAR(AvatarGeometry::of(26, true).leftEye.height, 0.52, 1e-9);
    EXPECT_NEAR(g.lift, 3.12, 1e-9);
    // The shine is checked by its centre, which lies 0.12 s left of the frame's middle and 0.36 s
    // above it.
    EXPECT_NEAR(g.shine.x + g.shine.width / 2, 29.9 / 2 - 3.12, 1e-9);
    EXPECT_NEAR(g.shine.y + g.shine.height / 2, 29.9 / 2 - 9.36, 1e-9);
    EXPECT_NEAR(g.gradientRadius, 22.1, 1e-9);
}

TEST(AvatarGeometry, MoodsAndTail) {
    struct Row {
        std::string type;
        Mood mood;
    };
    // The match is exact and case-sensitive: "runcommand" is not "runCommand" and falls back to
    // open, as the empty type does.
    for (const auto& r : std::vector<Row>{{"", Mood::open}, {"runcommand", Mood::open}, {"openUrl", Mood::open},
                                          {"runCommand", Mood::run}, {"sendText", Mood::make}})
        EXPECT_EQ(BarViewModel::moodOf(r.type), r.mood) << r.type;
    EXPECT_STREQ(moodColours(Mood::run).accent, "#3CCB6E");
    EXPECT_STREQ(moodColours(Mood::make).middle, "#D9661F");
    EXPECT_STREQ(moodColours(Mood::open).light, "#9DBDFF");

    // The outline runs from the top right corner to the tip at the left, halfway down, and back to
    // the bottom right. The control points sit at 0.4 of the width and at 0.4 and 0.6 of the
    // height, mirrored about y = 6.
    TailPath t = TailPath::in(7, 12);
    EXPECT_EQ(t.start, (std::array<double, 2>{7, 0}));
    EXPECT_NEAR(t.control1[0], 2.8, 1e-9);
    EXPECT_NEAR(t.control1[1], 4.8, 1e-9);
    EXPECT_EQ(t.middle, (std::array<double, 2>{0, 6}));
    EXPECT_NEAR(t.control2[0], 2.8, 1e-9);
    EXPECT_NEAR(t.control2[1], 7.2, 1e-9);
    EXPECT_EQ(t.end, (std::array<double, 2>{7, 12}));
}
