// The select overlay on a real terminal view under Xvfb, fed Claude Code's drawing, with the
// pointer and clicks as real X events: the ghost after a rest, a click that locks it without
// VTE seeing the press, a double click that reaches VTE, scrolling and resizing.
#include <gtest/gtest.h>
#include <vte/vte.h>

#include "../../TestSupport.hpp"
#include "../../gui/GuiSupport.hpp"
#include "app/views/TerminalViews.hpp"
#include "hover/PaneSample.hpp"
#include "hover/views/HoverLayer.hpp"
#include "platform/Shell.hpp"
#include "sessions/views/TarvishTerminalView.hpp"

using namespace tarvish;

namespace {

// The pane pictures' sample screen, down to the step's test output.
const std::vector<std::string> transcript(PaneSample::rows().begin(), PaneSample::rows().begin() + 11);

bool xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Shell::runArgv(argv, std::nullopt, std::nullopt, {}, 10).status == 0;
}

struct Shown {
    explicit Shown(const std::string& title) : title(title) {
        test::ensureGtk();
        window = new Gtk::Window();
        window->set_title(title);
        window->set_decorated(false);
        window->set_default_size(900, 600);
        view = makeTerminalView();
        window->set_child(*view);
        window->present();
        test::runUntil([this] { return view->cellHeight() > 0 && view->get_width() > 0; });
        std::string bytes = "\x1b[2J\x1b[H";
        for (const auto& r : transcript) bytes += r + "\r\n";
        view->terminal()->showText(bytes);
        test::settle(0.3);
        auto found = Shell::runArgv({"xdotool", "search", "--sync", "--onlyvisible", "--name", title}, std::nullopt,
                                    std::nullopt, {}, 10);
        id = found.out.substr(0, found.out.find('\n'));
        xdotool({"windowraise", id});
        xdotool({"windowfocus", "--sync", id});
        test::runUntil([this] { return window->is_active(); }, 30);
    }
    ~Shown() {
        view.reset();
        window->destroy();
        delete window;
    }
    HoverLayer& layer() { return *static_cast<HoverLayer*>(view->hoverLayer()); }
    // The middle of a cell, in the window.
    std::pair<int, int> cell(int col, int row) {
        auto [ox, oy] = view->gridOrigin();
        return {static_cast<int>(ox + (col + 0.5) * view->cellWidth()), static_cast<int>(oy + (row + 0.5) * view->cellHeight())};
    }
    bool moveTo(int col, int row) {
        auto [x, y] = cell(col, row);
        return xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
    }
    bool click(int col, int row, int times = 1) {
        if (!moveTo(col, row)) return false;
        return xdotool({"click", "--repeat", std::to_string(times), "--delay", "60", "1"});
    }
    std::string title, id;
    Gtk::Window* window;
    std::unique_ptr<TarvishTerminalView> view;
};

}  // namespace

TEST(HoverLayerDisplay, ARestOutlinesAClickLocksAndVteNeverSeesIt) {
    Shown shown("hover-clicks");
    ASSERT_FALSE(shown.id.empty());
    ASSERT_TRUE(shown.window->is_active()) << "the window has the focus";
    auto& state = shown.layer().state();
    ASSERT_TRUE(shown.moveTo(12, 9));
    ASSERT_TRUE(test::runUntil([&] { return state.ghost().has_value(); }, 30)) << shown.layer().debug().json();
    EXPECT_EQ(state.ghost()->kind, "output");

    EXPECT_FALSE(shown.view->lockedSelection()) << "nothing is locked yet";
    ASSERT_TRUE(shown.click(12, 9));
    ASSERT_TRUE(test::runUntil([&] { return state.locked().has_value(); }, 30));
    test::settle(0.3);
    EXPECT_FALSE(shown.view->hasSelection()) << "VTE saw no press";
    // What a mention round asks about: the locked text, cleaned, under its label.
    const auto locked = shown.view->lockedSelection();
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->label, state.locked()->label);
    EXPECT_NE(locked->text.find("FAIL  src/checkout.test.ts"), std::string::npos) << locked->text;
    EXPECT_NE(locked->text.find("Tests: 1 failed, 23 passed, 24 total"), std::string::npos) << locked->text;
    ASSERT_TRUE(shown.layer().bar() && shown.layer().bar()->get_visible());

    // VTE's own selection shows whether VTE saw a press: any press clears it.
    vte_terminal_select_all(shown.view->vte());
    ASSERT_TRUE(shown.view->hasSelection());
    // A click on the locked text is swallowed.
    ASSERT_TRUE(shown.click(8, 6));
    test::settle(0.3);
    EXPECT_TRUE(state.locked());
    EXPECT_TRUE(shown.view->hasSelection()) << "VTE saw no press";

    // A double click unlocks and reaches VTE.
    ASSERT_TRUE(shown.click(8, 6, 2));
    ASSERT_TRUE(test::runUntil([&] { return !state.locked(); }, 30));
    EXPECT_FALSE(shown.view->lockedSelection());
    EXPECT_TRUE(test::runUntil([&] { return !shown.view->hasSelection(); }, 30)) << "VTE got the press";
}

TEST(HoverLayerDisplay, TheOutlineFollowsScrollingAndAResizeKeepsOnlyTheCard) {
    Shown shown("hover-scroll");
    auto& state = shown.layer().state();
    ASSERT_TRUE(shown.moveTo(12, 9));
    ASSERT_TRUE(test::runUntil([&] { return state.ghost().has_value(); }, 30));
    ASSERT_TRUE(shown.click(12, 9));
    ASSERT_TRUE(test::runUntil([&] { return state.locked().has_value(); }, 30));
    const auto before = state.rectOf(*state.locked());
    const int topBefore = shown.layer().top();

    // Output scrolls the screen: the outline moves up with its text.
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + "\r\n";
    shown.view->terminal()->showText(lines);
    test::settle(0.3);
    const int scrolled = shown.layer().top() - topBefore;
    EXPECT_GT(scrolled, 0);
    ASSERT_TRUE(state.locked()) << "output moves nothing in the state";
    const auto after = state.rectOf(*state.locked());
    if (after) EXPECT_EQ(after->y, before->y - scrolled * shown.view->cellHeight());
    else EXPECT_GT(scrolled * shown.view->cellHeight(), before->maxY()) << "scrolled off";

    AskedAnswer answer;
    answer.id = "a1";
    answer.who = "grok:grok-4.7";
    answer.answer = "Looks fine.";
    state.show(answer);
    test::settle(0.2);
    ASSERT_TRUE(shown.layer().answerCard());
    shown.window->set_default_size(700, 500);
    ASSERT_TRUE(test::runUntil([&] { return !state.locked(); }, 30)) << "a new grid clears the selection";
    EXPECT_TRUE(state.answer()) << "the card stays";
}
