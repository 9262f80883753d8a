// A plugin installed through the plugins model while the real Claude Code runs in a tab: the
// next prompt the user sends in that tab carries the note for Claude to the model, through the
// hooks the application installs. The whole road is the application's (its socket server answers
// the hook, its tab runs Claude Code); the plugins model's part alone, a note queued on each
// running session of the table it is handed, is tested in tests/plugins/PluginsModelTest.cpp.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../plugins/PluginsHome.hpp"
#include "../support/ClaudeCodePeer.hpp"
#include "CentralHarness.hpp"
#include "app/AppState.hpp"
#include "app/HookInstall.hpp"
#include "app/SocketServer.hpp"
#include "core/BarModel.hpp"
#include "platform/MainQueue.hpp"
#include "plugins/PluginsModel.hpp"
#include "sessions/Session.hpp"

namespace tarvish::test {
namespace {

TEST(PluginsTellClaude, TheNextPromptCarriesTheInstall) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    auto app = AppState::create();
    bootWithSocket(*app);
    ASSERT_FALSE(app->socketPath().empty());
    auto tab = app->newSession(std::string(TARVISH_BUILD_DIR));

    const std::string resources = std::string(TARVISH_SOURCE_DIR) + "/resources";
    const char* path = std::getenv("PATH");
    ClaudeCodePeer::Options options;
    options.env = {{"TARVISH_SOCKET", app->socketPath()},
                   {"TARVISH_SESSION", tab->id},
                   {"PATH", resources + "/integration/bin:" + (path ? path : "/usr/bin:/bin")}};
    ClaudeCodePeer peer(options);
    ASSERT_TRUE(HookInstall::installTerminalSetup(HookInstall::Places{peer.home(), resources}));
    Status started = peer.start(60);
    ASSERT_TRUE(started.ok()) << started.error().message;
    ASSERT_TRUE(peer.type("Hello [[say Hi.]]").ok());
    ASSERT_TRUE(ClaudeCodePeer::turnMainLoopUntil([&] { return peer.finishedTurns() >= 1 || !peer.running(); }, 60))
        << peer.screen();
    auto claudeRuns = [&] {
        auto bars = app->bars.get();
        auto bar = bars.find(tab->id);
        return bar != bars.end() && bar->second.claudeActive;
    };
    ASSERT_TRUE(ClaudeCodePeer::turnMainLoopUntil(claudeRuns, 10)) << "the tab's bar knows Claude runs";

    PluginsHome h;
    ASSERT_EQ(h.claude({"plugin", "marketplace", "add", "--", h.market()}).status, 0);
    auto model = PluginsModel::create(PluginFiles::load(h.home()), PluginsModel::Tab::discover,
                                      std::shared_ptr<SessionTable>(app, &app->sessionTable()), h.home());
    const PluginInfo* lint = nullptr;
    for (const auto& p : model->snap.get().available)
        if (p.name == "lint-kit") lint = &p;
    ASSERT_TRUE(lint);
    model->install(*lint);
    ASSERT_TRUE(ClaudeCodePeer::turnMainLoopUntil([&] { return !model->working.get(); }, 120));
    ASSERT_FALSE(model->noteIsError.get()) << model->note.get();

    ASSERT_TRUE(peer.type("What changed? [[say Noted.]]").ok());
    ASSERT_TRUE(ClaudeCodePeer::turnMainLoopUntil([&] { return peer.finishedTurns() >= 2 || !peer.running(); }, 60))
        << peer.screen();
    const std::string note = "I installed the Lint Kit plugin. Its commands and skills load next time you start.";
    int carrying = 0;
    for (const auto& request : peer.requests())
        if (request.json().find(note) != std::string::npos) ++carrying;
    EXPECT_GE(carrying, 1) << "the model heard of the install";
    EXPECT_TRUE(app->takeForClaude(tab->id).empty());
    peer.exit();
    app->shutdown();
}

}  // namespace
}  // namespace tarvish::test
