// A pill's click: a tab in the application's window flips the side panel; an outside terminal's
// bar opens a floating panel beside it, and any outside bar's pill closes the one that is open.
// Closing the panel window itself lets go of it once, and the pills follow every change.
#include <gtest/gtest.h>

#include "../sessions/SessionWorldTest.hpp"
#include "activity/ActivityMonitor.hpp"
#include "sessions/DetachedTarget.hpp"

namespace tarvish::test {
namespace {

struct Panels {
    int made = 0;
    int closed = 0;
    std::vector<std::string> besides;  // the bar each panel was made beside
    std::function<void()> onClose;     // the last panel's close action
};

struct CountedPanel : ActivityMonitor::FloatingPanel {
    explicit CountedPanel(Panels& p) : panels(p) {}
    ~CountedPanel() override { ++panels.closed; }
    Panels& panels;
};

class ActivityToggleTest : public SessionWorldTest {
protected:
    void SetUp() override {
        SessionWorldTest::SetUp();
        monitor = ActivityMonitor::create();
        monitor->start(world->context);
        monitor->makeFloatingPanel = [this](SessionUI& bar, std::function<void()> onClose) {
            ++panels.made;
            panels.besides.push_back(bar.sessionId);
            panels.onClose = std::move(onClose);
            return std::make_unique<CountedPanel>(panels);
        };
        tab = open(project.make("tab"));
        outsideA = outside("a");
        outsideB = outside("b");
    }
    void TearDown() override {
        monitor.reset();
        SessionWorldTest::TearDown();
    }
    std::shared_ptr<SessionUI> outside(const std::string& name) {
        auto s = open(project.make(name));
        s->detached = std::make_shared<DetachedTarget>(DetachedTarget::tmuxBundle, 4242);
        return table().ui(s->id);
    }

    ProjectDir project;
    Panels panels;
    std::shared_ptr<ActivityMonitor> monitor;
    std::shared_ptr<Session> tab;
    std::shared_ptr<SessionUI> outsideA, outsideB;
};

TEST_F(ActivityToggleTest, ATabsPillFlipsTheSidePanel) {
    auto ui = table().ui(tab->id);
    ASSERT_TRUE(ui);
    monitor->toggle(*ui);
    EXPECT_TRUE(monitor->openInWindow.get());
    monitor->toggle(*ui);
    EXPECT_FALSE(monitor->openInWindow.get());
    EXPECT_EQ(panels.made, 0);
}

TEST_F(ActivityToggleTest, OutsideBarsShareOneFloatingPanel) {
    std::vector<bool> shown;
    monitor->floatingOpen.changed().connect([&](bool on) { shown.push_back(on); });

    monitor->toggle(*outsideA);
    EXPECT_TRUE(monitor->floatingOpen.get());
    // The second bar's pill closes the panel; it does not move it.
    monitor->toggle(*outsideB);
    EXPECT_FALSE(monitor->floatingOpen.get());
    EXPECT_EQ(panels.closed, 1);
    monitor->toggle(*outsideB);
    EXPECT_EQ(panels.besides, (std::vector<std::string>{outsideA->sessionId, outsideB->sessionId}));
    EXPECT_FALSE(monitor->openInWindow.get()) << "the side panel is independent";

    // The panel's own close button: let go once, after its handler returned.
    panels.onClose();
    EXPECT_FALSE(monitor->floatingOpen.get());
    MainQueue::drain();
    EXPECT_EQ(panels.closed, 2);
    panels.onClose();
    MainQueue::drain();
    EXPECT_EQ(panels.closed, 2);
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false}));
}

TEST_F(ActivityToggleTest, NoWindowLayerOrNoStartMeansNoPanel) {
    monitor->makeFloatingPanel = nullptr;
    monitor->toggle(*outsideA);
    EXPECT_FALSE(monitor->floatingOpen.get());

    auto unstarted = ActivityMonitor::create();
    unstarted->makeFloatingPanel = [this](SessionUI&, std::function<void()>) {
        ++panels.made;
        return std::make_unique<CountedPanel>(panels);
    };
    unstarted->toggle(*outsideA);
    EXPECT_EQ(panels.made, 0);
}

}  // namespace
}  // namespace tarvish::test
