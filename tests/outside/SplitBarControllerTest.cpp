// The bar of a session in a tmux pane, headless (no window layer): its tip, and how the session
// is given up when the pane or the tmux server goes, or the user closes the bar's window. Private
// tmux servers; the clock is virtual, so the 2 s look at tmux runs when the test moves time on.
#include <filesystem>

#include "../app/PromptsHarness.hpp"
#include "../support/TmuxServer.hpp"
#include "../support/TraceCount.hpp"
#include "outside/SplitBarController.hpp"
#include "sessions/Tmux.hpp"

namespace tarvish::test {
namespace {

class SplitBarControllerTest : public PromptsTest {
protected:
    void SetUp() override {
        PromptsTest::SetUp();
        ASSERT_TRUE(server.ok());
        // A second pane keeps the server up when the first one goes.
        ASSERT_EQ(server.tmux({"split-window", "-t", "main", "--", "sleep", "600"}).status, 0);
        tty = server.pane("#{pane_tty}", "main.0");
        pane = *Tmux::paneNumber(server.pane("#{pane_id}", "main.0"));
    }
    // Moves the virtual clock on and waits until the bar's look at tmux came back.
    void advance(double seconds, const std::shared_ptr<SplitBarController>& bar) {
        MainQueue::advance(seconds);
        EXPECT_TRUE(MainQueue::runUntil([&] { return !bar->looking(); }, 20));
    }
    std::shared_ptr<Session> attach(const std::string& arrange) {
        auto id = app->attachSession(project.path(), "tmux", false, arrange, std::nullopt, tty);
        return id ? app->session(*id) : nullptr;
    }

    TmuxServer server{"bar", {"sleep", "600"}};
    std::string tty;
    std::uint32_t pane = 0;
};

TEST_F(SplitBarControllerTest, TheTipShowsUnlessTheArrangementIsAutoAndDoneDismissesIt) {
    struct Case {
        const char* arrange;
        SplitBarController::Stage stage;
    };
    for (const auto& c : {Case{"auto", SplitBarController::Stage::done}, Case{"ask", SplitBarController::Stage::tip},
                          Case{"self", SplitBarController::Stage::tip}}) {
        auto s = attach(c.arrange);
        ASSERT_TRUE(s && s->floating) << c.arrange;
        EXPECT_EQ(s->floating->stage.get(), c.stage) << c.arrange;
        EXPECT_EQ(s->floating->title(), "Tarvish \u2014 " + std::filesystem::path(project.path()).filename().string());
        s->floating->finish();
        EXPECT_EQ(s->floating->stage.get(), SplitBarController::Stage::done);
    }
}

TEST_F(SplitBarControllerTest, APaneGoneForThreeSecondsGivesTheSessionUp) {
    auto s = attach("auto");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->floating->termId, std::optional<std::uint32_t>(pane));
    auto bar = s->floating;
    advance(2, bar);
    advance(2, bar);
    EXPECT_TRUE(app->session(s->id)) << "the pane is there";

    ASSERT_EQ(server.tmux({"kill-pane", "-t", "%" + std::to_string(pane)}).status, 0);
    advance(2, bar);
    EXPECT_TRUE(app->session(s->id)) << "missing for less than 3 s";
    advance(2, bar);
    advance(2, bar);
    EXPECT_FALSE(app->session(s->id));
    EXPECT_EQ(traceCount("why=terminal window gone " + std::to_string(pane)), 1);
}

TEST_F(SplitBarControllerTest, AServerThatEndedOrAClosedWindowGivesTheSessionUpOnce) {
    auto closed = attach("ask");
    ASSERT_TRUE(closed);
    const std::string closedId = closed->id;
    auto floating = closed->floating;
    floating->windowClosedByUser();
    floating->windowClosedByUser();
    MainQueue::drain();
    EXPECT_FALSE(app->session(closedId));
    EXPECT_TRUE(floating->closed);
    EXPECT_EQ(traceCount("detach " + closedId.substr(0, 8) + " why=bar window closed"), 1);

    auto quit = attach("auto");
    ASSERT_TRUE(quit);
    const std::string quitId = quit->id;
    auto bar = quit->floating;
    server.stop();
    advance(2, bar);
    EXPECT_FALSE(app->session(quitId));
    EXPECT_EQ(traceCount("detach " + quitId.substr(0, 8) + " why=terminal quit"), 1);
}

}  // namespace
}  // namespace tarvish::test
