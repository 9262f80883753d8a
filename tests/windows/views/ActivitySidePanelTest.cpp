// The main window's activity side panel: hidden until the monitor's side panel is on, then 360
// wide beside the session's terminal, or right of the grid, with the monitor's snapshot, closed
// by its own header button; the tab strip carries the Activity switch with its word and dot.
// The artifact sheet of the active session lies over the whole window. Pictures are kept. The
// window's context is a world of real stores with fakes of the tab requests and the window host.
#include <gtest/gtest.h>

#include <gtkmm/label.h>

#include <memory>
#include <string>
#include <vector>

#include "../../TestSupport.hpp"
#include "../../gui/Png.hpp"
#include "../../support/ProjectDir.hpp"
#include "WindowViewTest.hpp"
#include "activity/ActivityMonitor.hpp"
#include "activity/views/ActivitySwitch.hpp"
#include "activity/views/LiveActivityPanel.hpp"
#include "sessions/views/TerminalSlot.hpp"
#include "bar/views/ArtifactSheetView.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "sessions/DetachedTarget.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/ViewPrefs.hpp"
#include "windows/WindowContext.hpp"
#include "windows/views/MainRootView.hpp"
#include "windows/views/MainStyle.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class ActivitySidePanelTest : public WindowViewTest {
protected:
    void TearDown() override {
        ActivityMonitor::shared().openInWindow.set(false);
        ActivityMonitor::shared().snapshot.set(ActivitySnapshot::empty());
        WindowViewTest::TearDown();
    }
    // The main window's content in an undecorated window of this size, shown.
    MainRootView* showRoot(Gtk::Window& window, int width) {
        window.set_decorated(false);
        window.set_default_size(width, 720);
        auto* root = Gtk::make_managed<MainRootView>(windows());
        window.set_child(*root);
        window.present();
        return root;
    }
    ProjectDir dir;
};

}  // namespace

TEST_F(ActivitySidePanelTest, ShownBesideTheTerminalWhileTheMonitorSaysSo) {
    ActivityMonitor& monitor = ActivityMonitor::shared();
    open(dir.make("site"));
    Gtk::Window window;
    auto* root = showRoot(window, 1100);
    ASSERT_TRUE(runUntil([&] { return root->content() == MainRootView::Content::session; }, 10));
    EXPECT_EQ(root->activityPanel(), nullptr) << "no panel is made before it first opens";
    EXPECT_FALSE(root->activitySlot().get_visible());
    auto* strip = root->strip().activitySlot().get_first_child();
    EXPECT_NE(dynamic_cast<ActivitySwitch*>(strip), nullptr) << "the tab strip's Activity switch";

    monitor.snapshot.set(ActivitySnapshot::sample());
    monitor.openInWindow.set(true);
    ASSERT_TRUE(runUntil([&] { return root->activityPanel()->get_width() > 0; }, 30));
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

namespace {

// The window's picture as it is drawn now, kept among the pictures for review.
Png windowPicture(Gtk::Window& window, const std::string& name) {
    const std::string path = picturesFolder() + "/" + name;
    bool written = false;
    PictureRenderer::afterPaint(window, [&] {
        auto picture = PictureRenderer::windowPicture(window);
        written = picture && gdk_texture_save_to_png(picture->gobj(), path.c_str());
    });
    runUntil([&] { return written; }, 10);
    return Png(path);
}

}  // namespace

TEST_F(ActivitySidePanelTest, TheSwitchSaysActivityWithItsDotAndThePanelStandsBesideTheGrid) {
    ActivityMonitor& monitor = ActivityMonitor::shared();
    open(dir.make("one"));
    open(dir.make("two"));
    world->view.setShowAll(true);
    Gtk::Window window;
    auto* root = showRoot(window, 1400);
    ASSERT_TRUE(runUntil([&] { return root->content() == MainRootView::Content::grid && root->grid()->get_width() > 0; }, 10));

    // A process left running: the switch carries its word and the red dot.
    monitor.snapshot.set(ActivitySnapshot::sample());
    auto* activity = dynamic_cast<ActivitySwitch*>(root->strip().activitySlot().get_first_child());
    ASSERT_NE(activity, nullptr);
    std::vector<std::string> words;
    for (auto* c = activity->get_first_child(); c; c = c->get_next_sibling())
        for (auto* k = c->get_first_child(); k; k = k->get_next_sibling())
            if (auto* l = dynamic_cast<Gtk::Label*>(k); l && l->get_mapped()) words.push_back(l->get_text());
    EXPECT_EQ(words, std::vector<std::string>{"Activity"});
    ASSERT_TRUE(runUntil([&] { return activity->dot().get_mapped(); }, 30));
    const int s = PictureRenderer::scale;
    Png strip = windowPicture(window, "activity-switch.png");
    int red = 0;
    for (int y = 0; y < 38 * s; ++y) red += strip.countInRow(y, Rgb::hex(0xE5675F));
    EXPECT_GE(red, 16) << "the red dot in the tab strip";
    ActivitySnapshot calm = ActivitySnapshot::sample();
    calm.counts.left = calm.counts.hard = calm.counts.looping = 0;
    monitor.snapshot.set(calm);
    EXPECT_FALSE(activity->dot().get_visible()) << "no dot when nothing is left, hard or looping";
    monitor.snapshot.set(ActivitySnapshot::sample());

    // Opened, the panel stands right of the grid, 360 wide, the grid narrowed by it.
    EXPECT_FALSE(root->activitySlot().get_mapped());
    g_signal_emit_by_name(activity->gobj(), "clicked");
    ASSERT_TRUE(runUntil([&] { return root->activityPanel()->get_mapped() && root->activityPanel()->get_width() > 0; }, 30));
    EXPECT_EQ(root->activityPanel()->get_width(), LiveActivityPanel::sideWidth);
    double x = 0, y = 0;
    ASSERT_TRUE(root->activityPanel()->translate_coordinates(*root, 0, 0, x, y));
    EXPECT_EQ(static_cast<int>(x), root->get_width() - LiveActivityPanel::sideWidth);
    EXPECT_LE(root->grid()->get_width(), root->get_width() - LiveActivityPanel::sideWidth);
    Png beside = windowPicture(window, "activity-side-grid.png");
    EXPECT_GT(beside.count(Rgb::hex(0x1C1C1C)), 20000) << "the panel's ground";
    EXPECT_EQ(beside.at((root->get_width() - 20) * s, 600 * s), Rgb::hex(0x1C1C1C)) << "at the window's right";

    // Back to one session: the panel follows, beside its terminal.
    world->view.setShowAll(false);
    ASSERT_TRUE(runUntil([&] { return root->content() == MainRootView::Content::session; }, 10));
    ASSERT_TRUE(runUntil([&] { return root->activityPanel()->get_mapped() && root->activityPanel()->get_width() > 0; }, 30));
    ASSERT_TRUE(root->activityPanel()->translate_coordinates(*root, 0, 0, x, y));
    EXPECT_EQ(static_cast<int>(x), root->get_width() - LiveActivityPanel::sideWidth);
    window.unset_child();
}

TEST_F(ActivitySidePanelTest, TheArtifactSheetCoversTheWholeWindowAlsoForAnOutsideSession) {
    // The active session follows an outside terminal: the window shows its empty screen, and the
    // session's open sheet still lies over all of it, tab strip included.
    auto outside = open(dir.make("outside"));
    outside->detached = std::make_shared<DetachedTarget>("tmux", 1);
    world->activate(*outside);
    Gtk::Window window;
    auto* root = showRoot(window, 1100);
    ASSERT_TRUE(runUntil([&] { return root->content() == MainRootView::Content::empty && root->get_width() > 0; }, 10));
    const int s = PictureRenderer::scale;
    Png before = windowPicture(window, "artifact-over-window-before.png");
    const Rgb strip = before.at(600 * s, 4 * s);
    EXPECT_EQ(strip, Rgb::hex(0x1A1A1A)) << "the tab strip";

    const std::string page = dir.make("pages") + "/note.html";
    writeFile(page, "<html><body style='background:#FFFFFF'><h1>Note</h1></body></html>");
    world->table.ui(outside->id)->showArtifact(page);
    ASSERT_TRUE(runUntil([&] { return root->artifactLayer() && root->artifactLayer()->sheet() &&
                                      root->artifactLayer()->sheet()->get_width() > 0; }, 10));
    auto* sheet = root->artifactLayer()->sheet();
    double x = -1, y = -1;
    ASSERT_TRUE(sheet->translate_coordinates(*root, 0, 0, x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(sheet->get_width(), root->get_width());
    EXPECT_EQ(sheet->get_height(), root->get_height());
    settle(0.5);
    Png over = windowPicture(window, "artifact-over-window.png");
    EXPECT_NE(over.at(600 * s, 4 * s), strip) << "the tab strip lies under the sheet's dimmed backdrop";
    world->table.ui(outside->id)->closeArtifact();
    window.unset_child();
}
