// What the tab strip shows, read from the window's context over a world of real stores: which tabs, which is chosen, grid
// mode, names and status dots.
#include "windows/TabList.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/ProjectDir.hpp"
#include "WindowWorld.hpp"
#include "core/BarModel.hpp"
#include "sessions/DetachedTarget.hpp"
#include "sessions/ViewPrefs.hpp"
#include "windows/GridPicks.hpp"
#include "windows/WindowContext.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// Each test opens sessions in the fixture's world, changes the stores directly and then asks
// TabList again, because a strip is checked as a snapshot of the moment it was made. Tabs are
// looked up by session id, so most checks do not depend on their position. One session world
// serves a whole test, so state set by an earlier step stays until a later one replaces it.
class TabListTest : public WindowWorldTest {
protected:
    std::vector<std::string> ids(const TabStripInfo& s) {
        std::vector<std::string> out;
        for (const auto& t : s.tabs) out.push_back(t.id);
        return out;
    }
    // The reference points into the strip passed in, so that strip must outlive it. An unknown id
    // throws, which fails the test with the id in the message.
    const TabInfo& tab(const TabStripInfo& s, const std::string& id) {
        for (const auto& t : s.tabs)
            if (t.id == id) return t;
        throw std::runtime_error("no tab " + id);
    }
    std::shared_ptr<Session> open(const std::string& project) { return world->open(project); }
    void setBar(const std::string& id, bool active, std::optional<std::string> takeover) {
        // The whole map is copied, edited and set back, so the other sessions' bars keep their
        // state.
        auto bars = world->table.bars.get();
        bars[id].claudeActive = active;
        if (takeover) {
            Takeover t;
            t.kind = *takeover;
            bars[id].takeover = t;
        } else {
            // Without this reset a takeover from an earlier call would stay on the session and
            // decide the next dot.
            bars[id].takeover.reset();
        }
        world->table.bars.set(bars);
    }
    ProjectDir dir;
};

}  // namespace

TEST_F(TabListTest, TabsNamesAndTheChosenOne) {
    auto a = open(dir.make("alpha"));
    auto info = TabList::strip(windows());
    EXPECT_FALSE(info.showGridSwitch);
    ASSERT_EQ(info.tabs.size(), 1u);
    EXPECT_EQ(info.tabs[0].name, "alpha");
    EXPECT_EQ(info.tabs[0].tooltip, a->project);
    EXPECT_TRUE(info.tabs[0].selected);

    auto b = open(dir.make("beta"));
    // The name follows the working directory, not the project the session was opened in: the home
    // folder is shortened to ~ and the root stays /.
    b->cwd.set(Paths::home());
    a->cwd.set("/");
    info = TabList::strip(windows());
    EXPECT_TRUE(info.showGridSwitch);
    EXPECT_EQ(tab(info, b->id).name, "~");
    EXPECT_EQ(tab(info, a->id).name, "/");
    // Opening a session also makes it the active one, so the newer tab is chosen without a call to
    // activate.
    EXPECT_TRUE(tab(info, b->id).selected);
    EXPECT_FALSE(tab(info, a->id).selected);

    // A session of an outside terminal never gets a tab, even when it is the active one.
    auto o = open(dir.make("outside"));
    o->detached = std::make_shared<DetachedTarget>("tmux", 1);
    world->activate(*o);
    info = TabList::strip(windows());
    // The remaining tabs keep the order in which they were opened.
    EXPECT_EQ(ids(info), (std::vector<std::string>{a->id, b->id}));
    for (const auto& t : info.tabs) EXPECT_FALSE(t.selected);
}

TEST_F(TabListTest, GridModeMarksMembers) {
    auto a = open(dir.make("a"));
    world->view.setShowAll(true);
    auto info = TabList::strip(windows());
    // Show all is on, yet a single tab keeps the strip out of grid mode and the active tab stays
    // selected.
    EXPECT_FALSE(info.gridMode);  // one tab: no grid
    EXPECT_TRUE(info.tabs[0].selected);

    auto b = open(dir.make("b"));
    auto c = open(dir.make("c"));
    // In grid mode selected means picked for the grid, while focused marks the active session.
    // With a and c picked and c active, a is selected only, c is both and b is neither.
    world->grid.value().set(std::vector<std::string>{a->id, c->id});
    world->activate(*c);
    info = TabList::strip(windows());
    EXPECT_TRUE(info.gridMode);
    EXPECT_TRUE(tab(info, a->id).selected);
    EXPECT_FALSE(tab(info, a->id).focused);
    EXPECT_FALSE(tab(info, b->id).selected);
    EXPECT_TRUE(tab(info, c->id).selected && tab(info, c->id).focused);
    world->view.setShowAll(false);
}

TEST_F(TabListTest, StatusDots) {
    auto a = open(dir.make("a"));
    struct Row {
        const char* name;
        bool active;
        std::optional<std::string> takeover;
        bool asking;
        TabInfo::Dot dot;
    };
    // Permission, answer, env, denied and an open question give the waiting dot, even over a
    // working session. A suggestion does not count as waiting, so the active flag decides: active
    // when true, none when false.
    const Row rows[] = {
        {"idle", false, std::nullopt, false, TabInfo::Dot::none},
        {"working", true, std::nullopt, false, TabInfo::Dot::active},
        {"permission while working", true, "permission", false, TabInfo::Dot::waiting},
        {"answer", false, "answer", false, TabInfo::Dot::waiting},
        {"env", false, "env", false, TabInfo::Dot::waiting},
        {"denied", false, "denied", false, TabInfo::Dot::waiting},
        {"suggestion while working", true, "suggestion", false, TabInfo::Dot::active},
        {"suggestion idle", false, "suggestion", false, TabInfo::Dot::none},
        {"question", true, std::nullopt, true, TabInfo::Dot::waiting},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setBar(a->id, row.active, row.takeover);
        // The prompt is set on every pass, with nullopt clearing it, because the rows share one
        // session.
        world->table.ui(a->id)->askPrompt.set(row.asking ? std::optional(SessionUI::AskPrompt{"Go on?", {"Yes"}}) : std::nullopt);
        EXPECT_EQ(TabList::strip(windows()).tabs[0].dot, row.dot);
    }
}

TEST_F(TabListTest, FullScreenNarrowsTheLeadingGap) {
    EXPECT_FALSE(TabList::strip(windows()).fullScreen);
    world->view.fullScreen().set(true);
    EXPECT_TRUE(TabList::strip(windows()).fullScreen);
    // With false as the second argument the strip does not report full screen, although the view
    // still has it on.
    EXPECT_FALSE(TabList::strip(windows(), false).fullScreen);
    world->view.fullScreen().set(false);
    EXPECT_EQ(TabList::leadingGap(false), 72);
    EXPECT_EQ(TabList::leadingGap(true), 10);
}

TEST_F(TabListTest, TheKeyboardGoesToTheActiveInAppTabElseTheLast) {
    EXPECT_EQ(TabList::keyTarget(windows()), std::nullopt);
    auto a = open(dir.make("a"));
    auto b = open(dir.make("b"));
    // b was opened last, so activating a shows that the active tab wins over the last one.
    world->activate(*a);
    EXPECT_EQ(TabList::keyTarget(windows()), a->id);
    auto o = open(dir.make("o"));
    o->detached = std::make_shared<DetachedTarget>("tmux", 1);
    world->activate(*o);
    // The active session is detached and has no tab, so the target falls back to b, the last tab
    // in the strip, not to a, which was active before.
    EXPECT_EQ(TabList::keyTarget(windows()), b->id);
}
