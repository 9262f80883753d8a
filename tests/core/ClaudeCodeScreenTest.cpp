// The core script reads the real Claude Code's screen: its permission question becomes a card,
// its keys answer it, and the card leaves once Claude Code moves on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "../support/ClaudeCodePeer.hpp"
#include "ScriptFixture.hpp"

using namespace tarvish;
using tarvish::test::ClaudeCodePeer;

namespace {

std::vector<std::string> rows(const ClaudeCodePeer& peer, const char* keepAs) {
    std::string screen = peer.screen();
    // TARVISH_CAPTURE_DIR keeps the screens, to refresh the samples in tests/fixtures/core/screens.
    if (const char* dir = std::getenv("TARVISH_CAPTURE_DIR")) test::writeFile(std::string(dir) + "/" + keepAs, screen);
    return test::lines(screen);
}

}  // namespace

TEST(ClaudeCodeScreen, PermissionQuestionBecomesACardAndLeavesWithIt) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ClaudeCodePeer::Options options;
    options.args = {"--permission-mode", "default"};
    ClaudeCodePeer peer(options);
    ASSERT_TRUE(peer.start().ok()) << peer.screen();
    CoreEngine engine(test::shippedScript());
    engine.openSession("tab", peer.project());
    engine.claudeRunning("tab");

    engine.screen("tab", rows(peer, "claude-code-idle.txt"));
    EXPECT_FALSE(engine.bar("tab").takeover);

    ASSERT_TRUE(peer.type("Build it [[bash mkdir -p build && touch build/out]]").ok());
    ASSERT_TRUE(ClaudeCodePeer::waitUntil([&] { return peer.screen().find("Do you want to proceed?") != std::string::npos; }, 30))
        << peer.screen();
    engine.screen("tab", rows(peer, "claude-code-permission.txt"));
    BarModel bar = engine.bar("tab");
    ASSERT_TRUE(bar.takeover) << peer.screen();
    EXPECT_EQ(bar.takeover->kind, "permission");
    EXPECT_EQ(bar.takeover->title, "Bash command");
    EXPECT_NE(bar.takeover->detail.find("mkdir -p build && touch build/out"), std::string::npos) << bar.takeover->detail;
    EXPECT_EQ(bar.takeover->question, "Do you want to proceed?");
    ASSERT_GE(bar.takeover->items.size(), 3u);
    EXPECT_EQ(bar.takeover->items[0].label, "Yes");
    EXPECT_EQ(bar.takeover->items[0].action, *JSONValue::parse(R"({"type":"sendKeys","keys":"1"})"));
    EXPECT_EQ(bar.takeover->items.back().label, "Deny…");

    // Claude Code takes keys only a moment after the question shows: move the highlight until it
    // follows, then answer with the card's own keys, as the bar would.
    bool listening = false;
    for (int i = 0; i < 30 && !listening; ++i) {
        ASSERT_TRUE(peer.key("Down").ok());
        listening = ClaudeCodePeer::waitUntil([&] { return peer.screen().find("❯ 2.") != std::string::npos; }, 0.5);
    }
    ASSERT_TRUE(listening) << peer.screen();
    // A digit that lands a moment after the highlight moved only moves it back; a person's click
    // comes long after. Let the screen settle first.
    for (std::string before, now = peer.screen(); before != now && now.find("❯ 2.") != std::string::npos;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        before = std::exchange(now, peer.screen());
    }
    ASSERT_TRUE(peer.key(bar.takeover->items[0].action["keys"]->string().value_or("")).ok());
    ASSERT_TRUE(ClaudeCodePeer::waitUntil([&] { return peer.finishedTurns() >= 1; }, 30)) << peer.screen();
    EXPECT_TRUE(std::filesystem::exists(peer.project() + "/build/out")) << "the card's first item is Yes";
    auto after = rows(peer, "claude-code-after-turn.txt");
    engine.screen("tab", after);
    engine.screen("tab", after);
    EXPECT_FALSE(engine.bar("tab").takeover) << "gone from two snapshots in a row";
}
