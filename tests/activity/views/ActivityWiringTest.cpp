// The activity views bound to a live monitor on a real display: the tab strip's switch, the
// side panel that follows the snapshots and closes itself, and the floating panel placed beside
// an outside terminal's bar window through X11 and let go of once when its window is closed.
#include <gtest/gtest.h>

#include "../../gui/GuiSupport.hpp"
#include "activity/ActivityMonitor.hpp"
#include "activity/views/ActivitySwitch.hpp"
#include "activity/views/FloatingActivityPanel.hpp"
#include "activity/views/LiveActivityPanel.hpp"
#include "activity/views/X11Placement.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

std::vector<std::string> texts(Gtk::Widget& root) {
    std::vector<std::string> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (auto* l = dynamic_cast<Gtk::Label*>(&w); l && l->get_visible()) out.push_back(l->get_text());
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling())
            if (c->get_visible()) walk(*c);
    };
    walk(root);
    return out;
}

bool has(const std::vector<std::string>& all, const std::string& t) {
    return std::find(all.begin(), all.end(), t) != all.end();
}

// Moves a shown window to a place on the X screen (no window manager runs under Xvfb).
void moveTo(Gtk::Window& window, int x, int y) { X11Placement::move(window.get_surface()->gobj(), x, y); }

}  // namespace

TEST(ActivitySwitch, AClickShowsOrHidesTheSidePanel) {
    ensureGtk();
    auto monitor = ActivityMonitor::create();
    auto* window = new Gtk::Window();
    auto* button = Gtk::make_managed<ActivitySwitch>(*monitor);
    window->set_child(*button);
    window->present();
    EXPECT_EQ(button->get_tooltip_text(), ActivitySwitch::showTip);
    click(*button);
    EXPECT_TRUE(monitor->openInWindow.get());
    EXPECT_EQ(button->get_tooltip_text(), ActivitySwitch::hideTip);
    EXPECT_TRUE(button->has_css_class("on"));
    monitor->openInWindow.set(false);  // the panel's own close button
    EXPECT_EQ(button->get_tooltip_text(), ActivitySwitch::showTip);
    EXPECT_FALSE(button->has_css_class("on"));
    window->destroy();
    delete window;
}

TEST(LiveActivityPanel, FollowsTheSnapshotsAndTheHeaderClosesTheSidePanel) {
    ensureGtk();
    auto monitor = ActivityMonitor::create();
    auto* window = new Gtk::Window();
    window->set_default_size(LiveActivityPanel::sideWidth, 600);
    auto* panel = Gtk::make_managed<LiveActivityPanel>(*monitor, true);
    window->set_child(*panel);
    window->present();
    runUntil([panel] { return panel->get_width() > 0; });
    EXPECT_TRUE(has(texts(*panel), ActivityPanelView::emptyText));
    monitor->snapshot.set(ActivitySnapshot::sample());
    EXPECT_TRUE(has(texts(*panel), "tarvish-site"));
    EXPECT_FALSE(has(texts(*panel), ActivityPanelView::emptyText));
    monitor->openInWindow.set(true);
    ASSERT_NE(panel->view().closeButton(), nullptr);
    click(*panel->view().closeButton());
    EXPECT_FALSE(monitor->openInWindow.get());
    window->destroy();
    delete window;

    // Without the header (the floating window has its own close button) there is none.
    LiveActivityPanel floating(*monitor, false);
    EXPECT_EQ(floating.view().closeButton(), nullptr);
}

TEST(FloatingActivityPanel, SitsAboveTheBarWindowAndLetsGoOnceWhenClosed) {
    ensureGtk();
    auto display = Gdk::Display::get_default();
    ASSERT_TRUE(display) << "the display tests run on X11";
    auto monitor = ActivityMonitor::create();
    Gtk::Window anchor;
    anchor.set_decorated(false);
    anchor.set_default_size(560, 180);
    anchor.present();
    ASSERT_TRUE(runUntil([&] { return anchor.get_mapped() && anchor.get_width() > 0; }));
    moveTo(anchor, 700, 800);
    ASSERT_TRUE(runUntil([&] {
        auto f = FloatingActivityPanel::frameOf(anchor);
        return f && f->x == 700 && f->y == 800;
    }));
    const auto frame = *FloatingActivityPanel::frameOf(anchor);
    const auto area = FloatingActivityPanel::workAreaOf(anchor);
    ASSERT_TRUE(area) << "the screen's work area";
    const ScreenPoint want = FloatingPlacement::place(frame, area);
    EXPECT_EQ(want, (ScreenPoint{700 + 560 - 380, 800 - 6 - 460}));

    int closed = 0;
    auto panel = FloatingActivityPanel::make(*monitor, anchor, "tab", [&closed] { ++closed; });
    Gtk::Window* window = nullptr;
    for (auto* w : Gtk::Window::list_toplevels())
        if (w->get_title() == "Activity") window = w;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->get_transient_for(), &anchor);
    ASSERT_TRUE(runUntil([&] {
        auto f = FloatingActivityPanel::frameOf(*window);
        return f && f->x == want.x && f->y == want.y;
    })) << "placed beside the bar";

    // The window's close button runs the close action once; the panel lets go of the window.
    window->close();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window->get_visible());
    panel.reset();
    settle(0.1);
    EXPECT_EQ(closed, 1);
    for (auto* w : Gtk::Window::list_toplevels()) EXPECT_NE(w->get_title(), "Activity");
}
