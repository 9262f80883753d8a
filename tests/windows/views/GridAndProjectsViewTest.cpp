// The main window's grid and projects views on a real display: "Show all" with three tabs in a
// window as wide as the display allows (1280 of the 1600 asked for; rows of 2 and 1 either way) with each pane holding its session's own terminal and,
// while the bubbles are on, its own chat (and
// back to one at a time, the single view holds it again); the "My Projects" screen and the
// projects menu offer what the privacy rule and the file system allow. The grid's picture is kept
// in the build's pictures folder. The window's context is a world of real stores with fakes of
// the tab requests and the window host.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../gui/GuiSupport.hpp"
#include "../../gui/Png.hpp"
#include "../../support/ProjectDir.hpp"
#include "WindowViewTest.hpp"
#include "sessions/views/TerminalSlot.hpp"
#include "chat/ChatModels.hpp"
#include "chat/views/ChatOverlay.hpp"
#include "core/KnownProjects.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/ViewPrefs.hpp"
#include "sessions/views/TarvishTerminalView.hpp"
#include "windows/WindowContext.hpp"
#include "windows/views/MainRootView.hpp"
#include "windows/views/MainStyle.hpp"
#include "windows/views/ProjectsViews.hpp"
#include "windows/views/SessionGrid.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class GridViewTest : public WindowViewTest {
protected:
    static std::string keep(const std::string& name) {
        const std::string folder = std::string(TARVISH_BUILD_DIR) + "/pictures";
        std::filesystem::create_directories(folder);
        return folder + "/" + name;
    }
    // The whole window as it was painted next, kept under `name`.
    static void keepWindow(Gtk::Window& window, const std::string& name) {
        bool painted = false;
        bool written = false;
        PictureRenderer::afterPaint(window, [&] {
            painted = true;
            auto picture = PictureRenderer::windowPicture(window);
            written = picture && gdk_texture_save_to_png(picture->gobj(), keep(name).c_str());
        });
        ASSERT_TRUE(runUntil([&] { return painted; }, 10)) << name;
        EXPECT_TRUE(written) << name;
    }
    static bool holds(Gtk::Widget& root, Session& session) {
        auto* view = dynamic_cast<TarvishTerminalView*>(session.terminal.get());
        return view && view->get_parent() && view->is_ancestor(root);
    }
    ProjectDir dir;
};

}  // namespace

TEST_F(GridViewTest, ShowAllLaysOutRowsAndMovesTheTerminals) {
    auto a = open(dir.make("alpha"));
    auto b = open(dir.make("beta"));
    auto c = open(dir.make("gamma"));
    Gtk::Window window;
    window.set_default_size(1600, 900);
    auto* root = Gtk::make_managed<MainRootView>(windows());
    window.set_child(*root);
    window.present();
    ASSERT_TRUE(runUntil([&] { return root->content() == MainRootView::Content::session && root->terminalSlot().holdsTerminal(); }, 10));

    world->view.setShowAll(true);
    ASSERT_TRUE(runUntil([&] { return root->grid() && root->grid()->rows().builtWidth() > 0; }, 10));
    ASSERT_TRUE(runUntil([&] { return root->grid()->rows().rows() == std::vector<int>{2, 1}; }, 10));
    EXPECT_EQ(root->content(), MainRootView::Content::grid);
    settle(0.3);
    for (const auto& s : {a, b, c}) {
        SCOPED_TRACE(s->project);
        GridPane* pane = root->grid()->pane(s->id);
        ASSERT_TRUE(pane);
        EXPECT_TRUE(holds(*pane, *s)) << "the pane shows the session's own terminal";
        EXPECT_EQ(pane->focused(), world->table.activeId.get() == s->id);
    }
    EXPECT_FALSE(root->terminalSlot().holdsTerminal());
    EXPECT_FALSE(root->chat()) << "the single view's chat went with its terminal";
    // Each pane carries its own session's chat while the bubbles are on, and none while off.
    auto chatsShown = [&] {
        int shown = 0;
        for (const auto& s : {a, b, c})
            if (ChatOverlay* chat = root->grid()->chat(s->id)) {
                EXPECT_EQ(&chat->model(), world->chats.of(world->table.session(s->id)).get()) << s->project;
                EXPECT_TRUE(chat->is_ancestor(*root->grid()->pane(s->id))) << s->project;
                ++shown;
            }
        return shown;
    };
    EXPECT_EQ(chatsShown(), 3);
    world->host.setBubbles(false);
    EXPECT_EQ(chatsShown(), 0);
    world->host.setBubbles(true);
    EXPECT_EQ(chatsShown(), 3);
    keepWindow(window, "show-all-1600.png");

    world->view.setShowAll(false);
    ASSERT_TRUE(runUntil([&] { return root->content() == MainRootView::Content::session; }, 10));
    EXPECT_FALSE(root->grid());
    EXPECT_TRUE(runUntil([&] { return root->terminalSlot().holdsTerminal(); }, 10)) << "back in the single view";
    window.unset_child();
}

TEST_F(GridViewTest, TheProjectsScreenAndMenuOfferWhatTheRuleAllows) {
    auto& known = world->projects;
    known.forget();
    Gtk::Window window;
    window.set_default_size(1100, 700);
    auto* root = Gtk::make_managed<MainRootView>(windows());
    window.set_child(*root);
    window.present();
    ProjectsMenu menu(windows());
    EXPECT_EQ(menu.itemTitles(), std::vector<std::string>{ProjectsMenu::noneYet});
    auto* screen = dynamic_cast<EmptyProjects*>(root->emptySlot().get_first_child());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->cardTitles(), std::vector<std::string>{"New project"});

    // An open tab in "work" lets the application look inside it: its deleted "gone" drops out.
    const std::string work = dir.make("work");
    const std::string shop = dir.make("work/shop-api");
    const std::string gone = dir.make("work/gone");
    const std::string elsewhere = "/nonexistent-tarvish-test/old-site";
    known.remember(elsewhere);
    known.remember(gone);
    known.remember(shop);
    auto tab = open(work);
    std::filesystem::remove(gone);
    world->table.activeId.set(std::nullopt);
    menu.refill();
    screen->refill();
    // Opening the tab may have remembered its own folder too.
    auto without = [](std::vector<std::string> titles) {
        std::erase(titles, "work");
        return titles;
    };
    EXPECT_EQ(without(menu.itemTitles()), (std::vector<std::string>{"shop-api", "old-site"}))
        << "a folder the rule forbids is offered untested";
    EXPECT_EQ(without(screen->cardTitles()), (std::vector<std::string>{"New project", "shop-api", "old-site"}));
    EXPECT_EQ(root->content(), MainRootView::Content::empty);
    settle(0.3);
    keepWindow(window, "my-projects.png");
    // 988 pixels inside the margins hold four columns of 220 or more: the three cards share a row.
    std::vector<graphene_rect_t> placed;
    for (auto* c = screen->cards().get_first_child(); c; c = c->get_next_sibling()) {
        graphene_rect_t bounds;
        ASSERT_TRUE(gtk_widget_compute_bounds(c->gobj(), GTK_WIDGET(screen->cards().gobj()), &bounds));
        placed.push_back(bounds);
    }
    ASSERT_EQ(placed.size(), 3u);
    for (const auto& b : placed) {
        EXPECT_EQ(b.origin.y, placed[0].origin.y);
        EXPECT_GE(b.size.width, 220);
        EXPECT_LE(b.size.width, 300);
    }

    NewProjectButton button(windows());
    world->sheetShown.set(false);
    g_signal_emit_by_name(button.gobj(), "clicked");
    EXPECT_TRUE(world->sheetShown.get());
    window.unset_child();
}

// The root view measures its window: under 700 pixels it is narrow (the bar stacks its items).
TEST_F(GridViewTest, TheRootViewFollowsTheWindowsWidth) {
    open(dir.make("alpha"));
    Gtk::Window window;
    window.set_default_size(600, 500);
    auto* root = Gtk::make_managed<MainRootView>(windows());
    window.set_child(*root);
    window.present();
    EXPECT_TRUE(runUntil([&] { return root->narrow.get() && root->windowSize.get().first == 600; }, 10))
        << root->windowSize.get().first;
    window.set_default_size(1000, 500);
    EXPECT_TRUE(runUntil([&] { return !root->narrow.get(); }, 10));
    window.unset_child();
}
