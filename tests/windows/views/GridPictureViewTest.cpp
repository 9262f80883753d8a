// The still grid picture through its mode: the application binary draws the samples as a user
// would run it, each count at its size and in its layout (each pane's first line where the
// layout puts the pane, and nothing where it puts none); the waiting pane is edged in the waiting
// colour; a path that cannot be written fails. The still terminal's parts follow its flags. The
// pictures are kept in the build's pictures folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../../gui/GuiSupport.hpp"
#include "../../gui/PictureMarks.hpp"
#include "../../gui/Png.hpp"
#include "platform/Shell.hpp"
#include "windows/views/MainStyle.hpp"
#include "windows/views/StaticTerminal.hpp"

using namespace tarvish;
using namespace tarvish::test;

TEST(GridPictureMode, DrawsEachCountAtItsSizeAndEdgesTheWaitingPane) {
    const std::string folder = picturesFolder();
    const std::string app = std::string(TARVISH_BUILD_DIR) + "/tarvish-app";
    // The waiting edge: #6E8BFF at 70 % over the pane's charcoal.
    const Rgb waitingEdge{87, 107, 188};
    // The first line of each pane: Claude Code's grey prompt, or a plain shell's words.
    const auto prompt = near(Rgb::hex(0x8E8E8E));
    const auto shell = near(Rgb::hex(0xCCCCCC));
    const auto ground = near(Rgb::hex(0x202020), 0);
    // Left and right columns, top and bottom rows of the 1512-point pictures at scale 2.
    const Box left{40, 110, 1200, 30}, right{1545, 110, 1200, 30};
    const Box lowerLeft{40, 985, 1200, 30}, lowerRight{1545, 985, 1200, 30};
    struct Row {
        const char* count;  // as typed after the path; empty for none
        int width, height;
        bool waitingPane;
        std::vector<Mark> marks;
    };
    const Row rows[] = {
        {"0", 3024, 1840, false,
         {{"the one pane's prompt", left, prompt, 0.03}, {"no second pane", right, ground, 1}}},
        {"2", 3024, 1840, false,
         {{"the left pane's prompt", left, prompt, 0.03},
          {"the right pane's prompt", right, prompt, 0.03},
          {"no lower row", lowerLeft, ground, 1}}},
        {"", 3840, 2160, true,  // three panes when no number follows, side by side
         {{"the first pane's prompt", {40, 105, 1200, 30}, prompt, 0.03},
          {"the second pane's prompt", {1306, 105, 1200, 30}, prompt, 0.03},
          {"the third pane's prompt", {2572, 105, 1200, 30}, prompt, 0.03},
          {"the first pane's Open", {780, 2045, 120, 40}, near(Rgb::hex(0xF2F2F2)), 0.6}}},
        {"x", 3840, 2160, true, {{"the third pane's prompt", {2572, 105, 1200, 30}, prompt, 0.03}}},
        {"4", 3024, 1840, true,
         {{"the upper left pane's prompt", left, prompt, 0.03},
          {"the upper right pane's prompt", right, prompt, 0.03},
          {"the lower left pane's prompt", lowerLeft, prompt, 0.03},
          {"the lower right pane's shell", lowerRight, shell, 0.01}}},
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
        const int edged = png.count({0, 0, png.width(), png.height()}, near(waitingEdge, 3));
        EXPECT_EQ(edged > 1000, r.waitingPane) << edged;
        expectMarks(png, r.marks, path);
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
