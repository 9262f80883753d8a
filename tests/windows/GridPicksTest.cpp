// The grid's membership store on its own: the most recent tabs until the user picks, then the
// picks; toggling asks for the tab to bring forward and keeps the picks in tab order.
#include "windows/GridPicks.hpp"

#include <gtest/gtest.h>

using namespace tarvish;

namespace {

using Ids = std::vector<std::string>;

}  // namespace

TEST(GridPicks, MembersAndToggles) {
    const Ids tabs{"a", "b", "c", "d", "e"};
    const Ids recent{"e", "c", "a", "b"};  // most recent first; d never activated
    GridPicks grid;
    EXPECT_EQ(grid.members(tabs, recent), (Ids{"a", "b", "c", "e"})) << "the four most recent, in tab order";

    std::vector<std::string> selected;
    auto select = [&](const std::string& id) { selected.push_back(id); };
    grid.toggle("d", tabs, recent, std::string("e"), select);
    EXPECT_EQ(grid.value().get(), (Ids{"a", "c", "d", "e"})) << "b, used longest ago, makes room";
    EXPECT_EQ(selected, (Ids{"d"}));

    grid.toggle("a", tabs, recent, std::string("a"), select);
    EXPECT_EQ(grid.members(tabs, recent), (Ids{"c", "d", "e"}));
    EXPECT_EQ(selected, (Ids{"d", "c"})) << "the active pane left: the first one left comes forward";

    grid.toggle("c", tabs, recent, std::string("e"), select);
    grid.toggle("d", tabs, recent, std::string("e"), select);
    grid.toggle("e", tabs, recent, std::string("e"), select);
    EXPECT_EQ(grid.members(tabs, recent), (Ids{"e"})) << "the last pane is never removed";
    EXPECT_EQ(selected, (Ids{"d", "c"})) << "taking out a pane that is not active selects nothing";

    EXPECT_EQ(grid.members({"a", "b"}, recent), (Ids{"a", "b"})) << "picks of closed tabs only: the recent ones again";
}
