// The plugins model against the real Claude Code: a local marketplace added with
// `claude plugin marketplace add`, then install, switch off, on and remove through the model;
// after each step the snapshot, Claude Code's files and `claude plugin list --json` agree.
#include <gtest/gtest.h>

#include "PluginsHome.hpp"
#include "platform/MainQueue.hpp"
#include "plugins/PluginsModel.hpp"

namespace tarvish {
namespace {

using test::ClaudeCodePeer;
using test::PluginsHome;

const PluginInfo* byName(const std::vector<PluginInfo>& list, const std::string& name) {
    for (const auto& p : list)
        if (p.name == name) return &p;
    return nullptr;
}

TEST(PluginsReal, InstallSwitchAndRemoveAgreeWithClaudeCode) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    PluginsHome h;
    auto added = h.claude({"plugin", "marketplace", "add", "--", h.market()});
    ASSERT_EQ(added.status, 0) << added.err;

    auto model = PluginsModel::create(PluginFiles::load(h.home()), PluginsModel::Tab::discover, {}, h.home());
    const auto& snap = model->snap.get();
    ASSERT_TRUE(snap.claudeFound);
    ASSERT_EQ(snap.marketplaces.size(), 1u);
    EXPECT_EQ(snap.marketplaces[0].name, PluginsHome::marketName);
    EXPECT_EQ(snap.marketplaces[0].count, 2);
    ASSERT_EQ(snap.available.size(), 2u);
    const auto* offered = byName(snap.available, "lint-kit");
    ASSERT_TRUE(offered && offered->counts);
    EXPECT_EQ(offered->title, "Lint Kit");
    EXPECT_EQ(*offered->counts, (PluginCounts{.skills = 1, .commands = 2, .agents = 1, .hooks = 1, .mcp = 1}));

    auto step = [&](const char* name, const std::function<void()>& act, const std::string& note) {
        SCOPED_TRACE(name);
        act();
        ASSERT_TRUE(model->working.get());
        ASSERT_TRUE(MainQueue::runUntil([&] { return !model->working.get(); }, 120));
        EXPECT_EQ(model->note.get(), note);
        auto shown = PluginsHome::fromSnapshot(model->snap.get());
        EXPECT_EQ(shown, h.fromFiles());
        EXPECT_EQ(shown, h.fromList());
    };
    const PluginInfo lint = *offered;
    step("install", [&] { model->install(lint); }, "Installed Lint Kit. It's ready next time Claude starts.");
    const auto* installed = byName(model->snap.get().installed, "lint-kit");
    ASSERT_TRUE(installed);
    EXPECT_TRUE(installed->enabled);
    EXPECT_EQ(installed->version, "1.0.0");
    EXPECT_FALSE(byName(model->snap.get().available, "lint-kit"));
    const PluginInfo shown = *installed;

    step("switch off", [&] { model->setEnabled(shown, false); }, "Lint Kit is off.");
    EXPECT_FALSE(model->snap.get().installed.at(0).enabled);
    step("switch on", [&] { model->setEnabled(shown, true); }, "Lint Kit is on.");
    step("switch on again", [&] { model->setEnabled(shown, true); }, "That's already done.");
    EXPECT_TRUE(model->noteIsError.get());
    step("remove", [&] { model->remove(shown); }, "Removed Lint Kit.");
    EXPECT_TRUE(model->snap.get().installed.empty());
    EXPECT_TRUE(byName(model->snap.get().available, "lint-kit"));  // offered again
    step("remove again", [&] { model->remove(shown); }, "Couldn't find that. It may have moved or been renamed.");
}

}  // namespace
}  // namespace tarvish
