// The main window's activity side panel: hidden until the monitor's side panel is on, then 360
// wide beside the session's terminal with the monitor's snapshot, closed by its own header
// button; the tab strip carries the Activity switch. A picture of the window is kept.
#include <gtest/gtest.h>

#include "../../gui/Png.hpp"
#include "../../support/WindowTest.hpp"
#include "activity/ActivityMonitor.hpp"
#include "activity/views/ActivitySwitch.hpp"
#include "activity/views/LiveActivityPanel.hpp"
#include "app/views/TerminalSlot.hpp"
#include "checks/views/PictureRenderer.hpp"
#include "windows/views/MainRootView.hpp"
#include "windows/views/MainStyle.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class ActivitySidePanelTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        MainStyle::install();
        MainQueue::useRealClock();  // a display needs real frames
    }
    void TearDown() override {
        ActivityMonitor::shared().openInWindow.set(false);
        ActivityMonitor::shared().snapshot.set(ActivitySnapshot::empty());
        WindowTest::TearDown();
    }
    ProjectDir dir;
};

}  // namespace

TEST_F(ActivitySidePanelTest, ShownBesideTheTerminalWhileTheMonitorSaysSo) {
    ActivityMonitor& monitor = ActivityMonitor::shared();
    open(dir.make("site"));
    Gtk::Window window;
    window.set_decorated(false);
    window.set_default_size(1100, 720);
    auto* root = Gtk::make_managed<MainRootView>(*app);
    window.set_child(*root);
    window.present();
    ASSERT_TRUE(runUntil([&] { return root->content() == MainRootView::Content::session; }, 10));
    ASSERT_NE(root->activityPanel(), nullptr);
    EXPECT_FALSE(root->activitySlot().get_visible());
    auto* strip = root->strip().activitySlot().get_first_child();
    EXPECT_NE(dynamic_cast<ActivitySwitch*>(strip), nullptr) << "the tab strip's Activity switch";

    monitor.snapshot.set(ActivitySnapshot::sample());
    monitor.openInWindow.set(true);
    ASSERT_TRUE(runUntil([&] { return root->activityPanel()->get_width() > 0; }, 5));
    EXPECT_TRUE(root->activitySlot().get_visible());
    EXPECT_EQ(root->activityPanel()->get_width(), LiveActivityPanel::sideWidth);
    settle(0.3);
    bool written = false;
    PictureRenderer::afterPaint(window, [&] {
        auto picture = PictureRenderer::windowPicture(window);
        written = picture && gdk_texture_save_to_png(picture->gobj(), (picturesFolder() + "/activity-side.png").c_str());
    });
    ASSERT_TRUE(runUntil([&] { return written; }, 10));
    Png picture(picturesFolder() + "/activity-side.png");
    EXPECT_GT(picture.count(Rgb::hex(0x1C1C1C)), 20000) << "the panel's ground";
    EXPECT_GT(picture.count(Rgb::hex(0x5A2E2C)), 400) << "the red discs of the stop buttons, whatever sheet came first";

    auto* close = root->activityPanel()->view().closeButton();
    ASSERT_NE(close, nullptr);
    g_signal_emit_by_name(close->gobj(), "clicked");
    EXPECT_FALSE(monitor.openInWindow.get());
    EXPECT_FALSE(root->activitySlot().get_visible());
    window.unset_child();
}
