// The first-run window on the display: its two steps drawn (pictures in <build>/pictures/ for
// review), tool cards that tick and untick, Next/Back/Next running the terminal setup once, and
// "Open Tarvish" handing over the ticked tools and closing the window.
#include "setup/views/FirstRunView.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "../../gui/GuiSupport.hpp"
#include "../../gui/Png.hpp"
#include "core/CoreEngine.hpp"
#include "core/ToolCatalog.hpp"
#include "core/ToolDetection.hpp"
#include "kit/views/Pill.hpp"
#include "platform/Background.hpp"
#include "platform/MainQueue.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "setup/FirstRun.hpp"
#include "setup/views/FirstRunWindow.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

void collect(Gtk::Widget& w, std::vector<Gtk::Widget*>& out) {
    out.push_back(&w);
    for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) collect(*c, out);
}

std::vector<Gtk::Button*> buttons(Gtk::Widget& root, const std::string& cssClass) {
    return widgetsWithClass<Gtk::Button>(root, cssClass);
}

Pill* pill(Gtk::Widget& root, const std::string& label) {
    for (auto* p : widgetsWithClass<Pill>(root, "pill"))
        if (p->fields().label == label) return p;
    return nullptr;
}

void click(Gtk::Button& button) {
    g_signal_emit_by_name(button.gobj(), "clicked");
    settle(0.1);
}

// The tool catalogue over the shipped core script, with its owner's part: a detection asked for
// looks for the catalogue's programs on this computer (no project folder) and publishes what the
// script makes of them. A look that ends after the test finds nothing to publish to.
struct Tools {
    CoreEngine engine{std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js"};
    ToolCatalog catalog{engine};

    static std::shared_ptr<Tools> make() {
        auto tools = std::make_shared<Tools>();
        tools->catalog.tools.set(tools->engine.tools());
        std::weak_ptr<Tools> weak = tools;
        tools->catalog.detectWanted.connect([weak] {
            auto self = weak.lock();
            if (!self) return;
            Background::run([weak, rules = ToolDetection::rules(self->catalog.tools.get())] {
                auto findings = ToolDetection::look(rules, {});
                MainQueue::post([weak, findings = std::move(findings)] {
                    if (auto self = weak.lock())
                        self->catalog.detection().publish(self->engine.detectTools(findings.installed, findings.files), {});
                });
            });
        });
        return tools;
    }
};

}  // namespace

TEST(FirstRunWindow, StepsCardsAndOpen) {
    ensureGtk();
    auto tools = Tools::make();
    // The tools enabled so far are ticked; detection (running for real) never replaces them.
    tools->catalog.enabledTools.set({"git"});
    int setups = 0;
    std::vector<std::vector<std::string>> launched;
    int dismissed = 0;
    FirstRunWindow::show(tools->catalog, {[&] {
                                    ++setups;
                                    return true;
                                },
                                [&](std::vector<std::string> tools) { launched.push_back(tools); },
                                [&] { ++dismissed; }});
    // The window's callbacks reach this test's locals: it goes when the test ends, however.
    struct CloseAtEnd {
        ~CloseAtEnd() {
            FirstRunWindow::close();
            settle(0.1);
        }
    } closeAtEnd;
    Gtk::Window* window = FirstRunWindow::window();
    ASSERT_TRUE(window);
    EXPECT_EQ(std::string(window->get_title()), "Welcome to Tarvish");
    settle(0.4);
    runUntil([&] { return !tools->catalog.detection().detected.get().empty(); }, 30);
    settle(0.1);
    auto& root = *window->get_child();
    auto cards = buttons(root, "firstrun-tool");
    ASSERT_GE(cards.size(), 6u);
    EXPECT_EQ(buttons(root, "on").size(), 1u);
    ASSERT_TRUE(PictureRenderer::snapshot(root, picturesFolder() + "/firstrun-1-tools.png"));

    click(*cards[1]);
    EXPECT_EQ(buttons(*window->get_child(), "on").size(), 2u);
    ASSERT_TRUE(pill(*window->get_child(), "Next"));
    click(*pill(*window->get_child(), "Next"));
    ASSERT_TRUE(pill(*window->get_child(), "Open Tarvish"));
    settle(0.3);
    ASSERT_TRUE(PictureRenderer::snapshot(*window->get_child(), picturesFolder() + "/firstrun-2-ways.png"));
    click(*pill(*window->get_child(), "Back"));
    click(*pill(*window->get_child(), "Next"));
    EXPECT_EQ(setups, 1);

    // Showing it again raises the same window.
    FirstRunWindow::show(tools->catalog, {});
    EXPECT_EQ(FirstRunWindow::window(), window);
    auto* open = pill(*window->get_child(), "Open Tarvish");
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->is_sensitive());
    click(*open);
    runUntil([&] { return !launched.empty(); }, 30);
    ASSERT_EQ(launched.size(), 1u) << FirstRunWindow::window();
    EXPECT_EQ(launched[0].size(), 2u);
    EXPECT_EQ(launched[0][0], "git");
    EXPECT_EQ(FirstRunWindow::window(), nullptr);
    EXPECT_EQ(dismissed, 0);
    settle(0.1);

    // Closed any other way: the opener hears of it.
    FirstRunWindow::show(tools->catalog, {{}, {}, [&] { ++dismissed; }});
    settle(0.2);
    FirstRunWindow::window()->close();
    settle(0.1);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(FirstRunWindow::window(), nullptr);
}
