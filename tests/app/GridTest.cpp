// Grid membership: the most recently used tabs by default, the user's picks once made.
#include <gtest/gtest.h>

#include "CentralHarness.hpp"
#include "windows/GridLayout.hpp"
#include "windows/GridPicks.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class GridTest : public CentralTest {
protected:
    // Tabs t0..; none counts as used until use() activates it (the last one is the most recent).
    void make(int count) {
        for (int i = 0; i < count; ++i) tabs.push_back(open(root.make("t" + std::to_string(i)))->id);
        app->recentTabs.set({});
    }
    void use(std::initializer_list<int> order) {
        for (int i : order) app->activate(*app->session(tabs[i]));
    }
    std::vector<std::string> ids(std::initializer_list<int> which) {
        std::vector<std::string> out;
        for (int i : which) out.push_back(tabs[i]);
        return out;
    }
    ProjectDir root;
    std::vector<std::string> tabs;
};

}  // namespace

TEST_F(GridTest, DefaultIsTheFourMostRecentInTabOrder) {
    make(6);
    use({5, 1, 3, 0});
    EXPECT_EQ(app->gridMembers(tabs), ids({0, 1, 3, 5}));
    EXPECT_TRUE(GridLayout::selfCheck().empty());
}

TEST_F(GridTest, TakingOutAndPuttingIn) {
    make(6);
    use({0, 1, 2, 3});
    app->toggleInGrid(tabs[3], tabs);  // the active tab's pane
    EXPECT_EQ(app->gridPicks().value().get(), ids({0, 1, 2}));
    EXPECT_EQ(app->activeId.get(), tabs[0]) << "the first remaining pane's tab is selected";

    app->toggleInGrid(tabs[1], tabs);
    app->toggleInGrid(tabs[2], tabs);
    EXPECT_EQ(app->gridMembers(tabs), ids({0}));
    app->toggleInGrid(tabs[0], tabs);
    EXPECT_EQ(app->gridMembers(tabs), ids({0})) << "the last pane is never removed";

    app->toggleInGrid(tabs[4], tabs);  // never activated before
    app->toggleInGrid(tabs[1], tabs);
    app->toggleInGrid(tabs[5], tabs);
    EXPECT_EQ(app->gridMembers(tabs), ids({0, 1, 4, 5}));
    EXPECT_EQ(app->activeId.get(), tabs[5]) << "an added pane's tab is selected";

    // Recent order now: 5, 1, 4, 0, 3, 2. A fifth pane drops the one used longest ago: 0.
    app->toggleInGrid(tabs[2], tabs);
    EXPECT_EQ(app->gridMembers(tabs), ids({1, 2, 4, 5}));
}

TEST_F(GridTest, ANeverActivatedPaneGoesFirst) {
    make(5);
    use({0, 1, 2});
    app->gridPicks().value().set(ids({0, 1, 2, 4}));  // 4 was never activated
    app->toggleInGrid(tabs[3], tabs);
    EXPECT_EQ(app->gridMembers(tabs), ids({0, 1, 2, 3}));
}

TEST_F(GridTest, ClosedPicksFallBackToRecentTabs) {
    make(6);
    use({0, 1, 2, 3, 4, 5});
    app->gridPicks().value().set(ids({0, 1}));
    std::vector<std::string> open = ids({2, 3, 4, 5});
    EXPECT_EQ(app->gridMembers(open), ids({2, 3, 4, 5}));
}
