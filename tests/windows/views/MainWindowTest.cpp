// The main window on a real display: a picture of it with two tabs (written by the picture
// machinery) has the size and the tab strip's colours where they belong; the window follows
// the central state (tabs, the active session's terminal, the empty screen) and closes every
// session when it closes.
#include <gtest/gtest.h>

#include "../../app/CentralHarness.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../../gui/Png.hpp"
#include "../../support/WindowTest.hpp"
#include "sessions/views/TerminalSlot.hpp"
#include "core/BarModel.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "sessions/views/TarvishTerminalView.hpp"
#include "windows/WindowContext.hpp"
#include "windows/views/MainRootView.hpp"
#include "windows/views/MainStyle.hpp"
#include "windows/views/MainWindow.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class MainWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        MainStyle::install();
        MainQueue::useRealClock();  // a display needs real frames
    }
    ProjectDir dir;
    TempDir out;
};

}  // namespace

TEST_F(MainWindowTest, APictureOfTheWindowWithTwoTabs) {
    auto a = open(dir.make("alpha"));
    auto b = open(dir.make("beta"));
    auto bars = app->bars.get();
    bars[a->id].claudeActive = true;
    app->bars.set(bars);
    std::string path = out / "main.png";
    ASSERT_TRUE(PictureRenderer::render(Gtk::make_managed<MainRootView>(app->windowContext(), true), 1100, 700, path));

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

TEST_F(MainWindowTest, ATabsRefusedVariableIsNamedOnItsBarAndTheOthersReachItsShell) {
    // A tab opened with extra environment (as a button's command opens one): the shell gets the
    // plain variable, not the one that changes how programs start, and the bar says why.
    const std::string folder = dir.make("env");
    const std::string seen = folder + "/seen.env";
    app->newSession(folder, "env > '" + seen + "'", {{"NODE_ENV", "dev"}, {"LD_PRELOAD", "/tmp/x.so"}});
    Gtk::Window window;
    window.set_decorated(false);
    window.set_default_size(1100, 720);
    auto* root = Gtk::make_managed<MainRootView>(app->windowContext());
    window.set_child(*root);
    window.present();
    const std::string sentence = "LD_PRELOAD can't be set for a terminal, because it changes how programs or the shell start.";
    auto shownOnBar = [&] {
        if (!root->bar()) return false;
        std::function<bool(Gtk::Widget&)> has = [&](Gtk::Widget& w) {
            if (auto* l = dynamic_cast<Gtk::Label*>(&w); l && l->get_mapped() && std::string(l->get_text()) == sentence)
                return true;
            for (auto* c = w.get_first_child(); c; c = c->get_next_sibling())
                if (has(*c)) return true;
            return false;
        };
        return has(*root->bar());
    };
    EXPECT_TRUE(runUntil(shownOnBar, 10)) << "the bar names the refused variable";
    ASSERT_TRUE(runUntil([&] { return readFile(seen).find("\nPATH=") != std::string::npos; }, 30)) << readFile(seen);
    const std::string env = "\n" + readFile(seen);
    EXPECT_NE(env.find("\nNODE_ENV=dev\n"), std::string::npos);
    EXPECT_EQ(env.find("/tmp/x.so"), std::string::npos);
    window.unset_child();
}
