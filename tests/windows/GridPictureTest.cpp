// What the still grid picture draws, without a window: how many panes a count gives and at what
// size, the colour of each kind of terminal line, and the samples' cards and dialogs.
#include "windows/GridPicture.hpp"

#include <gtest/gtest.h>

#include "windows/GridLayout.hpp"

using namespace tarvish;

TEST(GridPicture, ACountGivesPanesAndAPictureSize) {
    struct Row {
        int count, panes, width, height;
    };
    // Counts are held between 1 and 4: -2 and 0 give one pane, 9 gives four. Only three panes get
    // the larger picture; its 1920 is above the 1824 at which GridLayout puts three in one row,
    // while 1512 is enough for two columns.
    const Row rows[] = {
        {-2, 1, 1512, 920}, {0, 1, 1512, 920}, {1, 1, 1512, 920}, {2, 2, 1512, 920},
        {3, 3, 1920, 1080}, {4, 4, 1512, 920}, {9, 4, 1512, 920},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.count);
        EXPECT_EQ(GridPicture::panes(r.count), r.panes);
        // The size is asked for the corrected number of panes, not for the raw count.
        EXPECT_EQ(GridPicture::size(r.panes).width, r.width);
        EXPECT_EQ(GridPicture::size(r.panes).height, r.height);
    }
}

TEST(GridPicture, LinesTakeTheColourOfTheFirstRuleThatFits) {
    struct Row {
        const char* line;
        bool claude;
        const char* colour;
    };
    // The order of the rules decides where two fit. The FAIL line is also indented, but failure is
    // tested first and it turns red, not grey. The flag matters too: a leading ">" is dimmed only
    // in a Claude pane.
    const Row rows[] = {
        {"> Run the tests and fix anything that fails", true, "#8E8E8E"},   // the echoed prompt
        {"> docs@2.3.0 dev", false, "#CCCCCC"},                            // a shell's own ">"
        {"     FAIL  src/checkout.test.ts", true, "#E08A8A"},              // a failure before the indent rule
        {"       \u2715 applies the discount code (12 ms)", true, "#E08A8A"},
        {"  \u23BF  PASS  src/cart.test.ts", true, "#8CC08C"},             // a success before the output rule
        {"     \u2713 14 pages built", true, "#8CC08C"},
        {"  \u23BF  Read 42 lines", true, "#9A9A9A"},
        {"     - Local:   http://localhost:3000", true, "#9A9A9A"},
        {"\u23FA Read(app/layout.tsx)", true, "#CCCCCC"},
        {"", true, "#CCCCCC"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(GridPicture::lineColour(r.line, r.claude), r.colour);
    }
    // The bullet has a colour of its own: this line's text is #CCCCCC in the table above. Both
    // lines here begin with the same bullet, and what follows it decides between a tool call and
    // prose.
    EXPECT_EQ(GridPicture::bulletColour("\u23FA Read(app/layout.tsx)"), "#8CC08C") << "a tool call";
    EXPECT_EQ(GridPicture::bulletColour("\u23FA I'll add the page next to the existing layout so it picks up the header."),
              "#EDEDED");
}

TEST(GridPicture, TheSamplesAndWhichOneWaits) {
    auto samples = GridPicture::samples();
    // Must stop the test on failure, because the loop uses the same index for rows, which has
    // exactly four entries.
    ASSERT_EQ(samples.size(), 4u);
    struct Row {
        const char* folder;
        std::size_t lines;
        bool claude, waiting, dialog;
        std::size_t pinned, contextual, cardItems;
    };
    // A card alone doesn't mean waiting: pricing-page has one with a single item, but of a kind
    // that doesn't wait. Only marketing-site waits, and only it has a dialog.
    const Row rows[] = {
        {"pricing-page", 20, true, false, false, 0, 0, 1},
        {"shop-api", 19, true, false, false, 2, 0, 0},
        {"marketing-site", 10, true, true, true, 0, 0, 3},
        {"docs", 12, false, false, false, 0, 1, 0},
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& s = samples[i];
        const auto& r = rows[i];
        SCOPED_TRACE(r.folder);
        EXPECT_EQ(s.folder, r.folder);
        EXPECT_EQ(s.lines.size(), r.lines);
        EXPECT_EQ(s.claude, r.claude);
        // The takeover is optional, so it is tested before its kind is read. The false leaves the
        // decision to the kind alone, by the rule the grid itself uses.
        EXPECT_EQ(s.takeover && GridLayout::isWaiting(s.takeover->kind, false), r.waiting);
        EXPECT_EQ(!s.dialog.empty(), r.dialog);
        EXPECT_EQ(s.pinned.size(), r.pinned);
        EXPECT_EQ(s.contextual.size(), r.contextual);
        EXPECT_EQ(s.takeover ? s.takeover->items.size() : 0u, r.cardItems);
    }
    EXPECT_EQ(samples[2].dialog.size(), 9u);
    EXPECT_EQ(samples[1].pinned[0].actionType(), "runCommand");
    EXPECT_EQ(samples[3].contextual[0].source, "picture");
}
