// A tab the application opens with extra environment, shown in the main window on a real
// display: the variable that would change how programs start is named on the tab's bar (the
// application's tab opening says so) and left out of the shell's environment, and the others
// reach the shell.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../../gui/GuiSupport.hpp"
#include "../WindowTest.hpp"
#include "windows/WindowContext.hpp"
#include "windows/views/MainRootView.hpp"
#include "windows/views/MainStyle.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class TabEnvironmentTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        MainStyle::install();
        MainQueue::useRealClock();  // a display needs real frames
    }
    ProjectDir dir;
};

}  // namespace

TEST_F(TabEnvironmentTest, ATabsRefusedVariableIsNamedOnItsBarAndTheOthersReachItsShell) {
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
