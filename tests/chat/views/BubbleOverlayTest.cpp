// The highlights of the user's prompts on a real terminal view: drawn over the captured Claude
// Code screen at VTE's cells, following the bubbles setting, with the hover layer kept on top.
#include "chat/views/BubbleOverlay.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "../../TestSupport.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../gui/Png.hpp"
#include "../../sessions/ScreenFixture.hpp"
#include "app/views/TerminalViews.hpp"
#include "platform/Defaults.hpp"
#include "platform/views/PictureRenderer.hpp"

using namespace tarvish;

namespace {

// The captured screen's bytes, replayed into a terminal (what Claude Code drew, with colours).
std::string screenBytes(const std::string& fixture) {
    auto m = test::loadScreen(fixture);
    std::string bytes = "\x1b[2J";
    for (int r = 0; r < m->rows(); ++r) {
        bytes += "\x1b[" + std::to_string(r + 1) + ";1H";
        for (int c = 0; c < m->cols(); ++c) {
            TerminalCell cell = m->cell(r, c);
            if (cell.width == 0) continue;
            std::string sgr = "0";
            if (cell.background.kind == TerminalColor::Kind::rgb)
                sgr += ";48;2;" + std::to_string(cell.background.red) + ";" + std::to_string(cell.background.green) + ";" +
                       std::to_string(cell.background.blue);
            if (cell.foreground.kind == TerminalColor::Kind::rgb)
                sgr += ";38;2;" + std::to_string(cell.foreground.red) + ";" + std::to_string(cell.foreground.green) + ";" +
                       std::to_string(cell.foreground.blue);
            bytes += "\x1b[" + sgr + "m" + (cell.text.empty() ? " " : cell.text);
        }
    }
    return bytes + "\x1b[0m";
}

struct Shown {
    Shown() {
        test::ensureGtk();
        window = new Gtk::Window();
        window->set_default_size(900, 700);
        view = makeTerminalView();
        window->set_child(*view);
        window->present();
        test::runUntil([this] { return view->cellHeight() > 0 && view->get_width() > 0; });
    }
    ~Shown() {
        view.reset();
        window->destroy();
        delete window;
    }
    BubbleOverlay& layer() { return *static_cast<BubbleOverlay*>(view->bubbleLayer()); }
    Gtk::Window* window;
    std::unique_ptr<TarvishTerminalView> view;
};

}  // namespace

TEST(BubbleOverlay, HighlightsThePromptsOfACapturedScreenAndFollowsTheSetting) {
    Defaults::shared().set("bubbles", true);
    Shown shown;
    ASSERT_TRUE(shown.view->bubbleLayer());
    ASSERT_TRUE(shown.view->hoverLayer());
    EXPECT_FALSE(shown.layer().get_can_target()) << "clicks reach the terminal";
    shown.view->terminal()->showText(screenBytes(test::screenFixtureDir() + "/queued.json"));
    EXPECT_EQ(shown.view->get_last_child(), shown.view->hoverLayer()) << "after output the hover layer is on top";
    EXPECT_EQ(shown.view->hoverLayer()->get_prev_sibling(), shown.view->bubbleLayer())
        << "with the bubble layer right beneath it";
    ASSERT_TRUE(test::runUntil([&] { return shown.layer().drawnBlocks() == 3; }))
        << "the three prompt rows by their glyph (no transcript): " << shown.layer().drawnBlocks();
    EXPECT_TRUE(shown.layer().repainting());

    const std::string dir = std::string(TARVISH_BUILD_DIR) + "/pictures";
    std::filesystem::create_directories(dir);
    const std::string png = dir + "/prompt-highlights.png";
    ASSERT_TRUE(PictureRenderer::snapshot(*shown.view, png));
    test::Png picture(png);
    ASSERT_TRUE(picture.ok());
    // Row 11 holds the first prompt on #323232; its highlight tints it blue-ish, the left bar more.
    const int scale = PictureRenderer::scale;
    const auto [left, top] = shown.view->gridOrigin();
    const int y = static_cast<int>((top + 11.5 * shown.view->cellHeight()) * scale);
    const test::Rgb inside = picture.at(static_cast<int>((left + 5 * shown.view->cellWidth()) * scale), y);
    EXPECT_GT(inside.b, inside.r) << "the body is tinted blue";
    const test::Rgb bar = picture.at(static_cast<int>((left - 5) * scale), y);
    EXPECT_GT(bar.b, 150) << "the left bar is bright blue";
    const int plainY = static_cast<int>((top + 13.5 * shown.view->cellHeight()) * scale);
    const test::Rgb plain = picture.at(static_cast<int>((left + 60 * shown.view->cellWidth()) * scale), plainY);
    EXPECT_EQ(plain, test::Rgb::hex(0x202020)) << "a row of Claude's is not highlighted";

    // The user's messages known: only the rows that show them.
    auto words = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"take me back"});
    shown.view->userMessages = [words] { return words; };
    shown.view->refreshBubbles();
    ASSERT_TRUE(test::runUntil([&] { return shown.layer().drawnBlocks() == 1; }));

    // Off: nothing at the next draw; on again: back within the repaint interval.
    Defaults::shared().set("bubbles", false);
    shown.view->refreshBubbles();
    ASSERT_TRUE(test::runUntil([&] { return shown.layer().drawnBlocks() == 0; }));
    Defaults::shared().set("bubbles", true);
    EXPECT_TRUE(test::runUntil([&] { return shown.layer().drawnBlocks() == 1; }, BubbleOverlay::repaintInterval + 0.3));
}

TEST(BubbleOverlay, RedrawsOnlyWhenTheHighlightsChange) {
    Defaults::shared().set("bubbles", true);
    Shown shown;
    VteTerminal* vte = shown.view->vte();
    // Frames the window has painted, and those painted after the terminal last took output in.
    struct Counts {
        int paints = 0;
        int contentsAt = -1;
    } counts;
    auto clock = shown.window->get_frame_clock();
    ASSERT_TRUE(clock);
    auto painted = clock->signal_paint().connect([&] { ++counts.paints; });
    const gulong changed = g_signal_connect(vte, "contents-changed", G_CALLBACK(+[](VteTerminal*, gpointer data) {
                                                static_cast<Counts*>(data)->contentsAt = static_cast<Counts*>(data)->paints;
                                            }),
                                            &counts);
    auto paintedAfterOutput = [&] { return counts.contentsAt >= 0 && counts.paints >= counts.contentsAt + 2; };

    // A flood of plain lines, with no prompt anywhere: the terminal redraws, the layer does not
    // (the first flood lets the window settle at its size).
    std::string lines;
    for (int i = 0; i < 400; ++i) lines += "[" + std::to_string(i) + "] compile link test warning error module\r\n";
    shown.view->terminal()->showText(lines);
    ASSERT_TRUE(test::runUntil(paintedAfterOutput)) << "the terminal drew the output";
    const int drawsBefore = shown.layer().draws();
    counts.contentsAt = -1;
    shown.view->terminal()->showText(lines);
    ASSERT_TRUE(test::runUntil(paintedAfterOutput)) << "the terminal drew the output";
    EXPECT_EQ(shown.layer().drawnBlocks(), 0);
    EXPECT_EQ(shown.layer().draws(), drawsBefore) << "output that moves no prompt costs the layer no draw";

    // Output that brings prompts in is drawn.
    counts.contentsAt = -1;
    shown.view->terminal()->showText(screenBytes(test::screenFixtureDir() + "/queued.json"));
    ASSERT_TRUE(test::runUntil(paintedAfterOutput));
    EXPECT_EQ(shown.layer().drawnBlocks(), 3);
    EXPECT_GT(shown.layer().draws(), drawsBefore);

    g_signal_handler_disconnect(vte, changed);
    painted.disconnect();
}
