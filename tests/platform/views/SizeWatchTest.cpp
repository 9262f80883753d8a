// SizeWatch on a real window: it reports a widget's size once shown, each new size, the size
// again after the widget was hidden and shown, and runs no frames while nothing changes.
#include "platform/views/SizeWatch.hpp"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <utility>
#include <vector>

#include "../../gui/GuiSupport.hpp"

namespace tarvish {
namespace {

using test::runUntil;
using test::settle;

TEST(SizeWatch, ReportsEachNewSizeAndRunsNoFramesWhileNothingChanges) {
    test::ensureGtk();
    Gtk::Window window;
    window.set_default_size(300, 200);
    auto* box = Gtk::make_managed<Gtk::Box>();
    window.set_child(*box);
    std::vector<std::pair<int, int>> seen;
    SizeWatch watch(*box, [&](int w, int h) { seen.emplace_back(w, h); });
    window.present();
    ASSERT_TRUE(runUntil([&] { return !seen.empty() && seen.back() == std::make_pair(300, 200); }, 10));

    // Nothing changes: no report, and the window's frame clock stands still.
    settle(0.5);
    const auto reports = seen.size();
    auto clock = box->get_frame_clock();
    ASSERT_TRUE(clock);
    const auto frames = clock->get_frame_counter();
    settle(0.5);
    EXPECT_EQ(seen.size(), reports);
    EXPECT_EQ(clock->get_frame_counter(), frames);

    window.set_default_size(500, 200);
    EXPECT_TRUE(runUntil([&] { return seen.back() == std::make_pair(500, 200); }, 10)) << seen.back().first;

    // Hidden and shown again at the same size: reported again.
    box->set_visible(false);
    settle(0.2);
    const auto beforeShown = seen.size();
    box->set_visible(true);
    EXPECT_TRUE(runUntil([&] { return seen.size() > beforeShown; }, 10));
    EXPECT_EQ(seen.back(), std::make_pair(500, 200));
    window.unset_child();
}

}  // namespace
}  // namespace tarvish
