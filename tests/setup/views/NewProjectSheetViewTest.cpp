// The new-project sheet over the main window's content on the display: it comes and goes with
// the sheet's switch, its three screens are drawn (pictures in <build>/pictures/ for review), and
// a template's form filled in through its widgets makes the project and asks the tabs for a new
// one there that starts Claude Code. The window is handed a context of real stores and fakes of
// the tab requests and the window host.
#include "setup/views/NewProjectSheetView.hpp"

#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <gtkmm/textview.h>

#include <filesystem>

#include "../../TestSupport.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../gui/Png.hpp"
#include "../../support/ProjectDir.hpp"
#include "../../windows/WindowWorld.hpp"
#include "core/KnownProjects.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "setup/NewProjectSheet.hpp"
#include "windows/WindowContext.hpp"
#include "windows/views/MainRootView.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

void click(Gtk::Button& b) {
    g_signal_emit_by_name(b.gobj(), "clicked");
    settle(0.15);
}

}  // namespace

TEST(NewProjectSheetView, ChoiceGridFormAndStart) {
    ensureGtk();
    ProjectDir dir;
    WindowWorld world(std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js");
    world.projects.value().set({dir / "a", dir / "b"});
    Gtk::Window window;
    auto* root = Gtk::make_managed<MainRootView>(*world.windows, true);
    window.set_default_size(1100, 760);
    window.set_child(*root);
    window.present();
    settle(0.3);
    EXPECT_EQ(root->newProjectSheet(), nullptr);
    world.sheetShown.set(true);
    settle(0.3);
    auto* sheet = root->newProjectSheet();
    ASSERT_TRUE(sheet);
    auto [w, h] = root->windowSize.get();
    EXPECT_EQ(sheet->get_width(), std::max(w - 120, 760));
    EXPECT_EQ(sheet->get_height(), std::max(h - 90, 540));
    const std::string choice = picturesFolder() + "/newproject-1-choice.png";
    ASSERT_TRUE(PictureRenderer::snapshot(*root, choice));

    // The two choice tiles are drawn 380 × 300: their borders, read across and down the middle
    // of each, stand that far apart.
    auto tiles = widgetsWithClass<Gtk::Button>(*sheet, "newproject-tile");
    ASSERT_EQ(tiles.size(), 2u);
    Png drawn(choice);
    const int s = PictureRenderer::scale;
    const Rgb borders[] = {Rgb::hex(0x343434), Rgb::hex(0x5A5A5A)};
    for (size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(i);
        double x = 0, y = 0;
        ASSERT_TRUE(tiles[i]->translate_coordinates(*root, tiles[i]->get_width() / 2.0, tiles[i]->get_height() / 2.0, x, y));
        const int cx = static_cast<int>(x) * s, cy = static_cast<int>(y) * s;
        auto span = [&](int dx, int dy) {
            std::vector<int> at;
            for (int k = -210 * s; k <= 210 * s; ++k) {  // past its edges, short of its neighbour
                const int px = cx + k * dx, py = cy + k * dy;
                if (px >= 0 && py >= 0 && px < drawn.width() && py < drawn.height() && drawn.at(px, py) == borders[i])
                    at.push_back(k);
            }
            return at.empty() ? 0 : (at.back() - at.front() + 1) / s;
        };
        EXPECT_EQ(span(1, 0), 380) << "drawn wide";
        EXPECT_EQ(span(0, 1), 300) << "drawn tall";
    }
    EXPECT_TRUE(widgetsWithClass<Gtk::Button>(*sheet, "newproject-back").empty());
    click(*tiles[1]);
    runUntil([&] { return sheet->model().screen() == NewProjectSheet::Screen::grid; }, 30);
    auto cards = widgetsWithClass<Gtk::Button>(*sheet, "newproject-card");
    ASSERT_EQ(cards.size(), 3u);
    ASSERT_TRUE(PictureRenderer::snapshot(*root, picturesFolder() + "/newproject-2-grid.png"));
    click(*cards[0]);
    runUntil([&] { return sheet->model().screen() == NewProjectSheet::Screen::form; }, 30);
    EXPECT_EQ(sheet->model().title(), "Website");

    auto start = widgetsWithClass<Gtk::Button>(*sheet, "newproject-start");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_FALSE(start[0]->is_sensitive());
    auto entries = widgetsWithClass<Gtk::Entry>(*sheet, "newproject-field");
    ASSERT_GE(entries.size(), 2u);
    entries[0]->set_text("Cafe Sole");
    auto areas = widgetsWithClass<Gtk::Widget>(*sheet, "newproject-area");
    ASSERT_EQ(areas.size(), 1u);
    Gtk::TextView* text = nullptr;
    for (auto* t : widgetsWithClass<Gtk::TextView>(*areas[0], "view")) text = t;
    ASSERT_TRUE(text);
    text->get_buffer()->set_text("Coffee and cake by the harbour.");
    settle(0.1);
    EXPECT_TRUE(start[0]->is_sensitive()) << "both required questions answered";
    // "Yes" shows the logo question; the extra adds its own.
    // The click lays the form out again: the buttons found before it are gone after it.
    for (auto* option : widgetsWithClass<Gtk::Button>(*sheet, "newproject-option"))
        if (option->get_label() == "Yes") {
            click(*option);
            break;
        }
    // The click reaches the model once the loop is idle, and the form is laid out again then.
    runUntil([&] { return sheet->model().values().count("has_logo") > 0; }, 30);
    ASSERT_TRUE(sheet->model().values().count("has_logo"));
    EXPECT_EQ(sheet->model().values().at("has_logo"), "Yes");
    EXPECT_EQ(widgetsWithClass<Gtk::Button>(*sheet, "chosen").size(), 1u);
    auto extras = widgetsWithClass<Gtk::Button>(*sheet, "newproject-extra");
    ASSERT_EQ(extras.size(), 1u);
    click(*extras[0]);
    runUntil([&] { return sheet->model().ticked().count("contact") > 0; }, 30);
    EXPECT_TRUE(extras.size() == 1 && widgetsWithClass<Gtk::Button>(*sheet, "newproject-extra")[0]->has_css_class("ticked"));
    entries = widgetsWithClass<Gtk::Entry>(*sheet, "newproject-field");
    EXPECT_EQ(entries[0]->get_text(), "Cafe Sole") << "laid out again, the answers stay";
    for (auto* e : entries)
        if (e->get_placeholder_text() == "you@example.com") e->set_text("hello@cafe.test");
    settle(0.1);
    ASSERT_TRUE(PictureRenderer::snapshot(*root, picturesFolder() + "/newproject-3-form.png"));

    start = widgetsWithClass<Gtk::Button>(*sheet, "newproject-start");
    ASSERT_TRUE(start[0]->is_sensitive());
    click(*start[0]);
    runUntil([&] { return !world.sheetShown.get(); }, 30);
    EXPECT_FALSE(world.sheetShown.get());
    EXPECT_EQ(root->newProjectSheet(), nullptr);
    const std::string md = readFile(dir / "Cafe-Sole/CLAUDE.md");
    EXPECT_NE(md.find("hello@cafe.test"), std::string::npos) << md;
    EXPECT_NE(md.find("Contact form"), std::string::npos) << md;
    ASSERT_EQ(world.tabs.newSessions.size(), 1u) << "one new tab";
    EXPECT_EQ(world.tabs.newSessions[0].project, dir / "Cafe-Sole");
    EXPECT_EQ(world.tabs.newSessions[0].command, "claude \"$(cat .tarvish/prompt.md)\"") << "Claude Code starts on the brief";
    EXPECT_EQ(world.projects.list().front(), dir / "Cafe-Sole") << "the project is remembered";
    window.destroy();
}
