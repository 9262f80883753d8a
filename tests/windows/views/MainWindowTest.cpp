// The main window on a real display: a picture of it with two tabs (written by the picture
// machinery) has the size and the tab strip's colours where they belong, and the strip's menu
// button opens the application's menu. The window's context is a world of real stores with
// fakes of the tab requests and the window host.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../../TestSupport.hpp"
#include "../../bar/views/BarViewSupport.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../gui/Png.hpp"
#include "../../support/ProjectDir.hpp"
#include "WindowViewTest.hpp"
#include "core/BarModel.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "windows/WindowContext.hpp"
#include "windows/views/MainRootView.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class MainWindowTest : public WindowViewTest {
protected:
    ProjectDir dir;
    TempDir out;
};

}  // namespace

TEST_F(MainWindowTest, APictureOfTheWindowWithTwoTabs) {
    auto a = open(dir.make("alpha"));
    auto b = open(dir.make("beta"));
    auto bars = world->table.bars.get();
    bars[a->id].claudeActive = true;
    world->table.bars.set(bars);
    std::string path = out / "main.png";
    ASSERT_TRUE(PictureRenderer::render(Gtk::make_managed<MainRootView>(windows(), true), 1100, 700, path));

    Png png(path);
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(png.width(), 2200);
    EXPECT_EQ(png.height(), 1400);
    const int s = PictureRenderer::scale;
    // The strip's band, the painted window buttons, the chosen tab, the divider, the terminal.
    EXPECT_EQ(png.at(1800 * s / 2, 4 * s), (Rgb{0x1A, 0x1A, 0x1A}));
    EXPECT_GT(png.countInRow(19 * s, {0xFF, 0x5F, 0x57}), 10);
    EXPECT_GT(png.countInRow(19 * s, {0x28, 0xC8, 0x40}), 10);
    EXPECT_GT(png.countInRow(12 * s, {0x2C, 0x2C, 0x2C}), 60 * s);  // the selected tab (beta)
    EXPECT_GT(png.countInRow(19 * s, {0xE0, 0xA3, 0x6B}), 0);       // alpha's "Claude at work" dot
    EXPECT_EQ(png.at(500 * s, 38 * s), (Rgb{0x3A, 0x3A, 0x3A}));
    EXPECT_EQ(png.at(4 * s, 300 * s), (Rgb{0x20, 0x20, 0x20}));
    std::string keep = std::string(TARVISH_BUILD_DIR) + "/main-window.png";
    std::remove(keep.c_str());
    std::rename(path.c_str(), keep.c_str());
}

// The menu's widgets are made when it first opens, and then it shows the menu's items.
TEST_F(MainWindowTest, TheMenuButtonOpensTheApplicationsMenu) {
    open(dir.make("alpha"));
    Gtk::Window window;
    auto* root = Gtk::make_managed<MainRootView>(windows());
    window.set_child(*root);
    auto menu = Gio::Menu::create();
    menu->append("Settings…", "app.settings");
    menu->append("Quit Tarvish", "app.quit");
    root->strip().setMenu(menu);
    window.present();
    Gtk::MenuButton& button = root->strip().menuButton();
    ASSERT_TRUE(runUntil([&] { return button.get_mapped(); }, 10));
    EXPECT_EQ(button.get_popover(), nullptr);

    button.popup();
    ASSERT_TRUE(runUntil([&] { return button.get_popover() && button.get_popover()->get_mapped(); }, 10));
    std::vector<std::string> shown;
    for (auto* label : all<Gtk::Label>(*button.get_popover()))
        if (label->get_mapped()) shown.push_back(label->get_text());
    EXPECT_EQ(shown, (std::vector<std::string>{"Settings…", "Quit Tarvish"}));
    button.popdown();
    window.unset_child();
}
