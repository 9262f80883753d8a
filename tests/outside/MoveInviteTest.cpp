// The move-in invite's logic, headless: what /tarvish does for each remembered choice, where the
// panel opens and how often it is tried, what each answer does and keeps. The session runs in a
// private tmux server; the bar's window and the invite's panel are small fakes that report a
// monitor and record what they were asked; the clock is virtual.
#include <memory>
#include <vector>

#include "../app/PromptsHarness.hpp"
#include "../support/TmuxServer.hpp"
#include "../support/TraceCount.hpp"
#include "outside/MoveInvite.hpp"
#include "outside/SplitBarController.hpp"
#include "platform/Defaults.hpp"
#include "sessions/Tmux.hpp"

namespace tarvish::test {
namespace {

struct FakeBarWindow : SplitBarController::Window {
    std::optional<std::pair<int, int>> area;
    void close() override {}
    std::optional<std::pair<int, int>> monitorArea() const override { return area; }
};

struct Shown {
    std::string session;
    MoveInvite::Size size;
    std::shared_ptr<MoveInviteModel> model;
    MoveInvite::Actions actions;
    std::shared_ptr<bool> closed = std::make_shared<bool>(false);
};

struct FakePanel : MoveInvite::Panel {
    std::shared_ptr<bool> closed;
    void close() override { *closed = true; }
};

class MoveInviteTest : public PromptsTest {
protected:
    void SetUp() override {
        PromptsTest::SetUp();
        ASSERT_TRUE(server.ok());
        tty = server.pane("#{pane_tty}", "main.0");
        pane = *Tmux::paneNumber(server.pane("#{pane_id}", "main.0"));
        Defaults::shared().remove(slashTarvishChoiceKey);
        savedWindow_ = SplitBarController::makeWindow;
        savedPanel_ = MoveInvite::showPanel;
        SplitBarController::makeWindow = [this](const std::shared_ptr<SplitBarController>&) {
            auto w = std::make_unique<FakeBarWindow>();
            w->area = monitor;
            return std::unique_ptr<SplitBarController::Window>(std::move(w));
        };
        MoveInvite::showPanel = [this](const std::string& session, MoveInvite::Size size,
                                       std::shared_ptr<MoveInviteModel> model, MoveInvite::Actions actions) {
            shown.push_back(Shown{session, size, std::move(model), std::move(actions)});
            auto panel = std::make_unique<FakePanel>();
            panel->closed = shown.back().closed;
            return std::unique_ptr<MoveInvite::Panel>(std::move(panel));
        };
    }
    void TearDown() override {
        MoveInvite::dismissNow();
        SplitBarController::makeWindow = savedWindow_;
        MoveInvite::showPanel = savedPanel_;
        Defaults::shared().remove(slashTarvishChoiceKey);
        PromptsTest::TearDown();
    }
    // An "auto" attach of the pane, following the chat: the trigger comes 0.8 s later.
    std::string attach() {
        auto id = app->attachSession(project.path(), "tmux", true, "auto", std::nullopt, tty);
        return id.value_or("");
    }
    int tabs() const { return static_cast<int>(app->order.get().size()); }

    TmuxServer server{"invite", {"sleep", "600"}};
    std::string tty;
    std::uint32_t pane = 0;
    std::optional<std::pair<int, int>> monitor = std::pair{1920, 1080};
    std::vector<Shown> shown;

private:
    decltype(SplitBarController::makeWindow) savedWindow_;
    decltype(MoveInvite::showPanel) savedPanel_;
};

TEST_F(MoveInviteTest, TheRememberedChoiceMovesLeavesOrAsks) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        int moves;   // new tabs
        int panels;  // invites shown
    };
    const std::vector<Case> cases = {
        {"nothing remembered", std::nullopt, 0, 1},
        {"app", std::string("app"), 1, 0},
        {"terminal", std::string("terminal"), 0, 0},
        {"a text the script does not know", std::string("sometimes"), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) Defaults::shared().set(slashTarvishChoiceKey, JSONValue(*c.stored));
        else Defaults::shared().remove(slashTarvishChoiceKey);
        shown.clear();
        const int before = tabs();
        const std::string id = attach();
        ASSERT_FALSE(id.empty());
        const std::string trigger = "/tarvish: trigger session=" + id.substr(0, 8) + " window=" + std::to_string(pane) +
                                    " remembered=" + c.stored.value_or("-");
        MainQueue::advance(0.7);
        EXPECT_EQ(traceCount(trigger), 0);
        MainQueue::advance(0.1);
        EXPECT_EQ(traceCount(trigger), 1);
        EXPECT_EQ(tabs() - before, c.moves);
        EXPECT_EQ(static_cast<int>(shown.size()), c.panels);
        if (c.panels) {
            EXPECT_EQ(shown[0].session, id);
            EXPECT_EQ(shown[0].size, (MoveInvite::Size{1018, 477}));
            MainQueue::drain();
            EXPECT_TRUE(shown[0].model->shown.get()) << "the card comes in";
        }
        MoveInvite::dismissNow();
        app->detachSession(id, "test");
    }
    EXPECT_GE(traceCount("/tarvish: invite shown over window " + std::to_string(pane) + " 1018\u00d7477"), 2);
}

TEST_F(MoveInviteTest, APanelIsTriedThirteenTimesWhileTheBarHasNoMonitor) {
    monitor.reset();
    const std::string id = attach();
    MainQueue::advance(0.8);
    MainQueue::advance(0.25 * 11);
    EXPECT_EQ(traceCount("/tarvish: no terminal window to show the invite over"), 0);
    MainQueue::advance(0.25);
    EXPECT_EQ(traceCount("/tarvish: no terminal window to show the invite over"), 1);
    MainQueue::advance(5);
    EXPECT_EQ(traceCount("/tarvish: no terminal window to show the invite over"), 1);
    EXPECT_TRUE(shown.empty());

    // A bar that finds its monitor while the invite is being tried gets it; a small monitor gets
    // a smaller panel.
    monitor = std::pair{800, 400};
    app->detachSession(id, "test");
    const std::string again = attach();
    MainQueue::advance(0.8);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].size, (MoveInvite::Size{800, 400}));
}

TEST_F(MoveInviteTest, EachAnswerDoesItsPartAndKeepsOnlyWhatTheScriptSays) {
    // A second window in the pane's session is in front; "Use in Terminal" brings the pane back.
    ASSERT_EQ(server.tmux({"new-window", "-t", "main", "--", "sleep", "600"}).status, 0);
    auto activeWindow = [&] { return server.pane("#{window_index}", "main"); };
    ASSERT_EQ(activeWindow(), "1");

    struct Case {
        const char* name;
        const char* press;  // launch, terminal or close
        bool remember;
        const char* traced;
        int moves;
        bool paneShown;
        std::optional<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"Use in Terminal", "terminal", false, "/tarvish: chose terminal", 0, true, std::nullopt},
        {"Launch Tarvish", "launch", false, "/tarvish: chose app", 1, false, std::nullopt},
        {"the close button", "close", false, "/tarvish: closed", 0, true, std::nullopt},
        {"Launch Tarvish, remembered", "launch", true, "/tarvish: chose app (remembered)", 1, false, std::string("app")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Defaults::shared().remove(slashTarvishChoiceKey);
        ASSERT_EQ(server.tmux({"select-window", "-t", "main:1"}).status, 0);
        shown.clear();
        const std::string id = attach();
        MainQueue::advance(0.8);
        MainQueue::drain();
        ASSERT_EQ(shown.size(), 1u);
        Shown& invite = shown[0];
        invite.model->remember = c.remember;
        const int before = tabs();
        const int traced = traceCount(c.traced);
        const std::string press = c.press;
        auto act = press == "launch" ? invite.actions.launch : press == "terminal" ? invite.actions.terminal : invite.actions.close;
        act();
        act();  // a second click while the card leaves does nothing
        EXPECT_EQ(traceCount(c.traced), traced + 1);
        EXPECT_EQ(tabs() - before, c.moves);
        EXPECT_FALSE(invite.model->shown.get()) << "the card leaves at once";
        EXPECT_FALSE(MoveInvite::isOpen());
        MainQueue::advance(0.19);
        EXPECT_FALSE(*invite.closed);
        MainQueue::advance(0.01);
        EXPECT_TRUE(*invite.closed) << "the panel goes 0.2 s later";
        // The pane is brought back off the main thread.
        if (c.paneShown) EXPECT_TRUE(MainQueue::runUntil([&] { return activeWindow() == "0"; }, 10));
        else MainQueue::runUntil([] { return false; }, 0.3);
        EXPECT_EQ(activeWindow(), c.paneShown ? "0" : "1");
        auto kept = Defaults::shared().get(slashTarvishChoiceKey);
        EXPECT_EQ(kept && kept->string() ? kept->string() : std::nullopt, c.kept);
        app->detachSession(id, "test");
        MainQueue::advance(6);
    }

    // Remembered "app": the next /tarvish moves at once, without an invite.
    shown.clear();
    const int before = tabs();
    const int remembered = traceCount("remembered=app");
    attach();
    MainQueue::advance(0.8);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(tabs() - before, 1);
    EXPECT_EQ(traceCount("remembered=app"), remembered + 1);
}

// The tmux server ends while the invite is open: its bar goes, and so does the invite, without
// an answer.
TEST_F(MoveInviteTest, AnInviteWhoseBarWentCloses) {
    const std::string id = attach();
    MainQueue::advance(0.8);
    ASSERT_EQ(shown.size(), 1u);
    const int closedBefore = traceCount("/tarvish: closed");
    auto bar = app->session(id)->floating;
    server.stop();
    MainQueue::advance(2);
    // The bar's look at tmux comes back from off the main thread.
    EXPECT_TRUE(MainQueue::runUntil([&] { return !bar->looking(); }, 20));
    MainQueue::drain();
    EXPECT_FALSE(app->session(id));
    EXPECT_FALSE(MoveInvite::isOpen());
    MainQueue::advance(0.2);
    EXPECT_TRUE(*shown[0].closed);
    EXPECT_EQ(traceCount("/tarvish: closed"), closedBefore);
    EXPECT_FALSE(Defaults::shared().get(slashTarvishChoiceKey));
}

TEST_F(MoveInviteTest, AnInviteActsForTheBarNowOnItsPane) {
    const std::string first = attach();
    MainQueue::advance(0.8);
    ASSERT_EQ(shown.size(), 1u);
    // Claude Code restarted in the pane attaches again: the old session goes, the new bar acts.
    const std::string second = attach();
    ASSERT_FALSE(app->session(first));
    MainQueue::drain();
    EXPECT_TRUE(MoveInvite::isOpen()) << "the pane has a bar again";
    EXPECT_EQ(MoveInvite::current(*app, first, Tmux::PaneId{server.socket(), pane}), second);
    EXPECT_EQ(MoveInvite::current(*app, first, std::nullopt), first);
    EXPECT_EQ(MoveInvite::current(*app, first, Tmux::PaneId{server.socket(), pane + 100}), first);
    EXPECT_EQ(MoveInvite::current(*app, first, Tmux::PaneId{server.socket() + "-other", pane}), first)
        << "the same number in another server is another pane";
    const int before = tabs();
    shown[0].actions.launch();
    EXPECT_EQ(tabs() - before, 1);
    EXPECT_TRUE(app->ui(second)->toastText.get()) << "the bar on the pane tells of the move";
}

}  // namespace
}  // namespace tarvish::test
