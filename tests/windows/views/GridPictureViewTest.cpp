// The still grid picture through its mode: the application binary draws the samples as a user
// would run it, each count at its size; the waiting pane is edged in the waiting colour; a path
// that cannot be written fails. The still terminal's parts follow its flags. The pictures are
// kept in the build's pictures folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../../gui/GuiSupport.hpp"
#include "../../gui/Png.hpp"
#include "platform/Shell.hpp"
#include "windows/views/MainStyle.hpp"
#include "windows/views/StaticTerminal.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// Pixels within a few steps of the colour (straight edges at scale 2 are drawn exactly, give or
// take rounding).
int near(const Png& png, Rgb c) {
    int n = 0;
    for (int y = 0; y < png.height(); y += 1)
        for (int x = 0; x < png.width(); x += 1) {
            Rgb p = png.at(x, y);
            n += std::abs(p.r - c.r) <= 3 && std::abs(p.g - c.g) <= 3 && std::abs(p.b - c.b) <= 3;
        }
    return n;
}

}  // namespace

TEST(GridPictureMode, DrawsEachCountAtItsSizeAndEdgesTheWaitingPane) {
    const std::string folder = picturesFolder();
    const std::string app = std::string(TARVISH_BUILD_DIR) + "/tarvish-app";
    // The waiting edge: #6E8BFF at 70 % over the pane's charcoal.
    const Rgb waitingEdge{87, 107, 188};
    struct Row {
        const char* count;  // as typed after the path; empty for none
        int width, height;
        bool waitingPane;
    };
    const Row rows[] = {
        {"0", 3024, 1840, false},
        {"2", 3024, 1840, false},
        {"", 3840, 2160, true},  // three panes when no number follows
        {"x", 3840, 2160, true},
        {"4", 3024, 1840, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string("count '") + r.count + "'");
        const std::string path = folder + "/grid-" + (*r.count ? r.count : "default") + ".png";
        std::filesystem::remove(path);
        std::vector<std::string> argv{app, "--render-grid", path};
        if (*r.count) argv.push_back(r.count);
        auto run = Shell::runArgv(argv, std::nullopt, std::nullopt, {}, 60);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "wrote " + path + "\n");
        Png png(path);
        ASSERT_TRUE(png.ok());
        EXPECT_EQ(png.width(), r.width);
        EXPECT_EQ(png.height(), r.height);
        EXPECT_EQ(near(png, waitingEdge) > 1000, r.waitingPane) << near(png, waitingEdge);
    }
    auto missing = Shell::runArgv({app, "--render-grid", "/nonexistent-tarvish-folder/grid.png", "2"}, std::nullopt,
                                  std::nullopt, {}, 60);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "could not draw the grid\n");
}

TEST(StaticTerminal, ShowsTheInputBoxCursorAndDialogByItsFlags) {
    ensureGtk();
    struct Row {
        const char* name;
        bool dialog, claude, focused;
        bool inputBox, cursor;
    };
    const Row rows[] = {
        {"focused Claude pane", false, true, true, true, true},
        {"other Claude pane", false, true, false, true, false},
        {"Claude asks through a dialog", true, true, false, false, false},
        {"a plain shell", false, false, true, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> dialog;
        if (r.dialog) dialog = {"Bash command", "", "\u276F 1. Yes"};
        StaticTerminal terminal({"> hello", "", "\u23FA Read(a.txt)"}, dialog, r.claude, r.focused);
        EXPECT_EQ(terminal.hasDialog(), r.dialog);
        EXPECT_EQ(terminal.hasInputBox(), r.inputBox);
        EXPECT_EQ(terminal.hasCursor(), r.cursor);
    }
    // Every line row is at least 17 pixels high (more when the monospaced font's lines are
    // taller), and the empty one as high as the others.
    MainStyle::install();
    StaticTerminal terminal({"> hello", "", "\u23FA Read(a.txt)"}, {}, true, true);
    Gtk::Widget* column = terminal.get_child() ? terminal.get_child()->get_first_child() : nullptr;
    ASSERT_TRUE(column);
    std::vector<int> heights;
    int n = 0;
    for (auto* row = column->get_first_child(); row && n < 3; row = row->get_next_sibling(), ++n) {
        int minimum = 0, natural = 0, b1 = 0, b2 = 0;
        row->measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, b1, b2);
        heights.push_back(natural);
    }
    ASSERT_EQ(heights.size(), 3u);
    EXPECT_GE(heights[0], StaticTerminal::lineHeight);
    EXPECT_EQ(heights[1], heights[0]) << "the empty line";
    EXPECT_EQ(heights[2], heights[0]);
}
