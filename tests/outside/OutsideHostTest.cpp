// The outside layer over its host alone: a small host stands where the application would be,
// holding bars on panes and recording what it is asked, over the shipped core script. What
// /tarvish asks of the host for each remembered choice, which bar the invite acts for when the
// bars change under it, and how a bar gives its session up through the host. The bars have no
// tmux server behind them (they are never asked to look); the clock is virtual.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "../TestSupport.hpp"
#include "../support/TraceCount.hpp"
#include "bar/BarFeed.hpp"
#include "bar/CardSource.hpp"
#include "core/CoreEngine.hpp"
#include "outside/MoveInvite.hpp"
#include "outside/OutsideHost.hpp"
#include "outside/SplitBarController.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/DetachedTarget.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"

namespace tarvish::test {
namespace {

struct FakeHost : OutsideHost {
    std::unique_ptr<CoreEngine> core =
        std::make_unique<CoreEngine>(std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js");
    std::map<std::string, std::shared_ptr<SplitBarController>> bars;
    std::vector<std::string> moved;
    std::vector<std::pair<std::string, std::string>> detached;

    CoreEngine& engine() const override { return *core; }
    std::vector<std::string> floatingIds() const override {
        std::vector<std::string> ids;
        for (const auto& [id, bar] : bars) ids.push_back(id);
        return ids;
    }
    std::shared_ptr<SplitBarController> floatingBar(const std::string& sessionId) const override {
        auto found = bars.find(sessionId);
        return found == bars.end() ? nullptr : found->second;
    }
    std::unique_ptr<BarFeed> barFeed(std::shared_ptr<SessionUI>, bool) override { return nullptr; }
    std::unique_ptr<CardSource> card(std::shared_ptr<SessionUI>) override { return nullptr; }
    std::string attach(const AttachPlace&, const std::string&, bool, const std::string&,
                       const std::optional<std::string>&, const std::optional<std::string>&) override {
        return {};
    }
    void detach(const std::string& sessionId, const std::string& why) override {
        // As the application does: the session's bar closes and goes.
        detached.emplace_back(sessionId, why);
        if (auto found = bars.find(sessionId); found != bars.end()) {
            found->second->close();
            bars.erase(found);
        }
    }
    void moveToApp(const std::string& sessionId) override { moved.push_back(sessionId); }
    std::optional<double> movedAt(const Tmux::PaneId&) const override { return std::nullopt; }
};

struct FakeBarWindow : SplitBarController::Window {
    void close() override {}
    std::optional<std::pair<int, int>> monitorArea() const override { return std::pair{1280, 400}; }
};

struct Shown {
    std::string session;
    MoveInvite::Size size;
    MoveInvite::Actions actions;
    std::shared_ptr<bool> closed = std::make_shared<bool>(false);
};

struct FakePanel : MoveInvite::Panel {
    std::shared_ptr<bool> closed;
    void close() override { *closed = true; }
};

constexpr const char* socket = "/tmp/outside-host-test-socket";

class OutsideHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::useVirtualClock();
        Defaults::shared().remove(slashTarvishChoiceKey);
        savedWindow_ = SplitBarController::makeWindow;
        savedPanel_ = MoveInvite::showPanel;
        SplitBarController::makeWindow = [](const std::shared_ptr<SplitBarController>&) {
            return std::unique_ptr<SplitBarController::Window>(std::make_unique<FakeBarWindow>());
        };
        MoveInvite::showPanel = [this](const std::string& session, MoveInvite::Size size, std::shared_ptr<MoveInviteModel>,
                                       MoveInvite::Actions actions) {
            shown.push_back(Shown{session, size, std::move(actions)});
            auto panel = std::make_unique<FakePanel>();
            panel->closed = shown.back().closed;
            return std::unique_ptr<MoveInvite::Panel>(std::move(panel));
        };
    }
    void TearDown() override {
        MoveInvite::dismissNow();
        for (auto& [id, bar] : host->bars) bar->close();
        host.reset();
        MainQueue::drain();
        SplitBarController::makeWindow = savedWindow_;
        MoveInvite::showPanel = savedPanel_;
        Defaults::shared().remove(slashTarvishChoiceKey);
        MainQueue::useRealClock();
    }
    // A bar of the session on the pane, shown (its window reports a monitor).
    std::shared_ptr<SplitBarController> bar(const std::string& id, std::uint32_t pane,
                                            const std::shared_ptr<Session>& session = nullptr) {
        auto target = std::make_shared<DetachedTarget>(DetachedTarget::tmuxBundle, 0, socket);
        auto made = std::make_shared<SplitBarController>(session, std::weak_ptr<SessionUI>(), host, target, "auto", pane);
        made->start();
        host->bars[id] = made;
        return made;
    }
    static Tmux::PaneId paneOf(std::uint32_t number) { return Tmux::PaneId{socket, number}; }

    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::vector<Shown> shown;

private:
    decltype(SplitBarController::makeWindow) savedWindow_;
    decltype(MoveInvite::showPanel) savedPanel_;
};

TEST_F(OutsideHostTest, TheRememberedChoiceReachesTheHost) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::vector<std::string> moved;
        size_t panels;
    };
    const std::vector<Case> cases = {
        {"nothing remembered", std::nullopt, {}, 1},
        {"app", std::string("app"), {"a"}, 0},
        {"terminal", std::string("terminal"), {}, 0},
    };
    bar("a", 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) Defaults::shared().set(slashTarvishChoiceKey, JSONValue(*c.stored));
        else Defaults::shared().remove(slashTarvishChoiceKey);
        host->moved.clear();
        shown.clear();
        MoveInvite::onSlash(host, "a");
        MainQueue::drain();
        EXPECT_EQ(host->moved, c.moved);
        ASSERT_EQ(shown.size(), c.panels);
        if (c.panels) {
            EXPECT_EQ(shown[0].session, "a");
            EXPECT_EQ(shown[0].size, (MoveInvite::Size{1018, 400})) << "shrunk to the bar's monitor";
        }
        MoveInvite::dismissNow();
    }
}

// The invite acts for the bar on its pane when the answer comes, not for the one it opened over.
TEST_F(OutsideHostTest, TheAnswerGoesToTheBarNowOnThePane) {
    bar("a", 3);
    MoveInvite::onSlash(host, "a");
    ASSERT_EQ(shown.size(), 1u);

    struct Case {
        const char* name;
        std::string session;
        std::optional<Tmux::PaneId> window;
        std::string acting;
    };
    host->bars.erase("a");
    bar("b", 3);
    bar("c", 4);
    const std::vector<Case> cases = {
        {"a bar of its own", "c", paneOf(3), "c"},
        {"the bar on the same pane", "a", paneOf(3), "b"},
        {"no bar on the pane", "a", paneOf(5), "a"},
        {"the same number on another server", "a", Tmux::PaneId{"/tmp/another", 3}, "a"},
        {"no pane known", "a", std::nullopt, "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(MoveInvite::current(*host, c.session, c.window), c.acting) << c.name;

    shown[0].actions.launch();
    EXPECT_EQ(host->moved, std::vector<std::string>{"b"});
    EXPECT_FALSE(MoveInvite::isOpen());
    MainQueue::advance(MoveInvite::closeAfter + 0.1);
    EXPECT_TRUE(*shown[0].closed);
}

TEST_F(OutsideHostTest, TheInviteClosesWhenNoBarIsLeftOnItsPane) {
    bar("a", 3);
    MoveInvite::onSlash(host, "a");
    ASSERT_EQ(shown.size(), 1u);
    bar("b", 4);
    host->bars.erase("b");
    MoveInvite::barGone(*host);
    EXPECT_TRUE(MoveInvite::isOpen()) << "a bar on another pane went";
    host->bars.erase("a");
    bar("b", 3);
    MoveInvite::barGone(*host);
    EXPECT_TRUE(MoveInvite::isOpen()) << "another bar follows the pane now";
    host->bars.erase("b");
    MoveInvite::barGone(*host);
    EXPECT_FALSE(MoveInvite::isOpen());
    MainQueue::advance(MoveInvite::closeAfter + 0.1);
    EXPECT_TRUE(*shown[0].closed);
    EXPECT_TRUE(host->moved.empty());
}

TEST_F(OutsideHostTest, AClosedBarWindowGivesTheSessionUpThroughTheHostOnce) {
    auto session = std::make_shared<Session>("outside-1", Paths::home(), std::weak_ptr<SessionContext>{});
    auto closing = bar(session->id, 3, session);
    closing->windowClosedByUser();
    closing->windowClosedByUser();
    MainQueue::drain();
    using Detached = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(host->detached, (Detached{{"outside-1", "bar window closed"}}));

    auto orphan = bar("no-session", 4);  // its session was never kept
    orphan->windowClosedByUser();
    MainQueue::drain();
    EXPECT_EQ(host->detached.size(), 1u) << "a bar whose session is gone asks nothing";
}

}  // namespace
}  // namespace tarvish::test
