// The first-run tool picker without a display: what is offered, preselection by detection,
// clicks, the steps and the terminal setup that runs once, and what "Open Tarvish" hands over.
// The picker works on a tool catalogue of its own over the shipped core script; the detection's
// verdicts are published into it by hand.
#include "setup/FirstRun.hpp"

#include <gtest/gtest.h>

#include "core/CoreEngine.hpp"
#include "core/ToolCatalog.hpp"
#include "core/ToolDetection.hpp"

using namespace tarvish;

namespace {

class FirstRunTest : public ::testing::Test {
protected:
    void SetUp() override { catalog.tools.set(engine.tools()); }
    std::unique_ptr<FirstRun> make() {
        return std::make_unique<FirstRun>(catalog, FirstRun::Hooks{[this] {
                                                                   ++setups;
                                                                   return true;
                                                               },
                                                               [this](std::vector<std::string> t) { launched.push_back(t); }});
    }
    CoreEngine engine{std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js"};
    ToolCatalog catalog{engine};
    int setups = 0;
    std::vector<std::vector<std::string>> launched;
};

}  // namespace

TEST_F(FirstRunTest, OffersToolsWithPresetsAndHandsOverCatalogueOrder) {
    auto picker = make();
    std::vector<std::string> offered;
    for (const auto& t : picker->pickable()) offered.push_back(t.id);
    ASSERT_FALSE(offered.empty());
    for (const auto& id : offered) EXPECT_FALSE(engine.presets(id, catalog.presetOverrides.get()).empty()) << id;
    // A tool whose buttons were all removed is not offered.
    catalog.presetOverrides.set(JSONValue::object({{offered[0], JSONValue::array({})}}));
    EXPECT_EQ(picker->pickable().front().id, offered.size() > 1 ? offered[1] : "");

    const auto& tools = catalog.tools.get();
    ASSERT_GE(tools.size(), 3u);
    picker->toggle(tools[2].id);
    picker->toggle("not-in-the-catalogue");
    picker->toggle(tools[0].id);
    EXPECT_EQ(picker->countText(), "3 selected") << "every id counts, offered or not";
    picker->next();
    picker->open();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{tools[0].id, tools[2].id}));
}

TEST_F(FirstRunTest, DetectionPreselectsOnlyAnEmptyUntouchedSelection) {
    const std::string a = catalog.tools.get().at(0).id, b = catalog.tools.get().at(1).id;
    struct Row {
        const char* name;
        std::vector<std::string> enabled;
        bool untickAll;
        std::set<std::string> expected;
    } rows[] = {
        {"empty: filled by detection", {}, false, {a, "found-only"}},
        {"handed in: kept", {b}, false, {b}},
        {"all unticked by the user: stays empty", {b}, true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        catalog.enabledTools.set(row.enabled);
        catalog.detection().detected.set({});
        auto picker = make();
        EXPECT_EQ(picker->subtitle(), "Tarvish sets up your smart bar around them.");
        if (row.untickAll) picker->toggle(b);
        catalog.detection().detected.set({a, "found-only"});
        EXPECT_EQ(picker->selected(), row.expected);
        EXPECT_EQ(picker->subtitle(), "Tarvish sets up your smart bar around them. We found a few on this computer already.");
        EXPECT_TRUE(picker->found(a));
    }
    // An equal detection result publishes nothing, so it preselects nothing either.
    catalog.enabledTools.set({});
    auto picker = make();
    catalog.detection().detected.set({a, "found-only"});
    EXPECT_TRUE(picker->selected().empty());
}

TEST_F(FirstRunTest, NextBackNextInstallsTheTerminalSetupOnce) {
    auto picker = make();
    EXPECT_EQ(picker->step(), 1);
    EXPECT_EQ(picker->terminalReady(), std::nullopt);
    picker->next();
    picker->back();
    EXPECT_EQ(picker->step(), 1);
    picker->next();
    EXPECT_EQ(picker->step(), 2);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(picker->terminalReady(), std::optional<bool>(true));
    EXPECT_EQ(std::string(FirstRun::tmuxWay.title), "Or in tmux");
}
