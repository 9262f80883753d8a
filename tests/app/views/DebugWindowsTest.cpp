// The debug commands that draw or close windows, driven through the socket handler on a real
// display: pictures of the main root view and of a freshly built main window at the asked
// size (the tabs opened without bringing a window forward, the first bar dressed, the shown
// terminal given back to the main window afterwards), snapshots of the target session's
// window and of a window by title, and closing that window as its close button would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "../../gui/GuiSupport.hpp"
#include "../../gui/Png.hpp"
#include "../CentralHarness.hpp"
#include "../WindowTest.hpp"
#include "app/views/DebugWindows.hpp"
#include "platform/views/PictureRenderer.hpp"
#include "sessions/ViewPrefs.hpp"
#include "sessions/views/TarvishTerminalView.hpp"
#include "windows/WindowContext.hpp"
#include "windows/views/MainStyle.hpp"
#include "windows/views/MainWindow.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

const std::string ok = R"({"ok":true})";
const int scale = PictureRenderer::scale;

int mainWindows() {
    int n = 0;
    for (auto* w : Gtk::Window::list_toplevels()) n += dynamic_cast<MainWindow*>(w) != nullptr;
    return n;
}

class DebugWindowsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        MainStyle::install();
        ::setenv("TARVISH_DEBUG", "1", 1);
        DebugWindows::install(*app);
    }
    void TearDown() override {
        ::unsetenv("TARVISH_DEBUG");
        WindowTest::TearDown();
    }

    std::shared_ptr<Answer> send(const JSONValue& request) { return handled(*app, request); }
    std::shared_ptr<Answer> send(const char* kind, JSONValue::Object fields = {}) {
        fields["kind"] = JSONValue(kind);
        return send(JSONValue(std::move(fields)));
    }
    // The drawing commands' wait, then real frames until every answer came.
    void drawn(const std::vector<std::shared_ptr<Answer>>& answers) {
        MainQueue::advance(DebugWindows::settleSeconds);
        ASSERT_TRUE(runUntil([&] {
            return std::all_of(answers.begin(), answers.end(), [](const auto& a) { return a->calls > 0; });
        }));
    }
    // A snapshot command, answered once the window painted.
    std::shared_ptr<Answer> snap(const char* kind, JSONValue::Object fields = {}) {
        auto answer = send(kind, std::move(fields));
        EXPECT_TRUE(runUntil([&] { return answer->calls > 0; }));
        return answer;
    }

    ProjectDir dir;
    TempDir out;
};

}  // namespace

TEST_F(DebugWindowsTest, PicturesOfTheRootViewAndOfABuiltMainWindow) {
    int factoryCalls = 0;
    app->windowFactory = [&](Session&) { ++factoryCalls; };
    const std::string alpha = dir.make("alpha"), beta = dir.make("beta");

    // The root view alone: the listed projects open as tabs with no window brought forward.
    auto answer = send("debug-render", {{"view", "main"}, {"w", 800}, {"h", 500},
                                        {"projects", JSONValue::array({alpha, 7, beta})}, {"path", out / "main.png"}});
    EXPECT_EQ(app->order.get().size(), 2u);
    EXPECT_EQ(factoryCalls, 0);
    ASSERT_TRUE(app->windowFactory);  // put back
    EXPECT_EQ(answer->calls, 0);      // not before the views had their time
    drawn({answer});
    EXPECT_EQ(answer->calls, 1);
    EXPECT_EQ(answer->text, ok);
    {
        Png png(out / "main.png");
        EXPECT_EQ(png.width(), 800 * scale);
        EXPECT_EQ(png.height(), 500 * scale);
        EXPECT_GE(png.sampledColours(7), 3u);
        EXPECT_EQ(png.at(700 * scale, 4 * scale), Rgb::hex(0x1A1A1A));  // the tab strip's band
    }
    // With tabs open the projects open none; the default size; another view cannot be drawn.
    answer = send("debug-render", {{"view", "main"}, {"projects", JSONValue::array({dir.make("gamma")})},
                                   {"path", out / "default.png"}});
    auto other = send("debug-render", {{"view", "no-such-view"}, {"path", out / "other.png"}});
    auto onboarding = send("debug-render", {{"view", "onboarding2"}, {"path", out / "onboarding2.png"}});
    drawn({answer, other, onboarding});
    EXPECT_EQ(onboarding->text, ok);
    EXPECT_EQ(Png(out / "onboarding2.png").width(), 900 * scale) << "the first-run window's second step";
    EXPECT_EQ(app->order.get().size(), 2u);
    EXPECT_EQ(answer->text, ok);
    EXPECT_EQ(Png(out / "default.png").width(), 1100 * scale);
    EXPECT_EQ(Png(out / "default.png").height(), 700 * scale);
    EXPECT_EQ(other->text, R"({"error":"render failed"})");
    EXPECT_FALSE(std::filesystem::exists(out / "other.png"));

    // The application's own main window shows the active tab's terminal.
    MainWindow window(app->windowContext());
    window.present();
    ASSERT_TRUE(runUntil([&] { return window.root().terminalSlot().holdsTerminal(); }));
    auto first = app->ui(app->order.get().front());
    std::vector<std::optional<std::string>> olderAnswers;
    first->putQuestion({"Older?", {"Yes"}}, [&](std::optional<std::string> a) { olderAnswers.push_back(a); });

    answer = send("debug-render", {{"view", "mainwindow"}, {"bubbles", false}, {"newButton", true},
                                   {"askDemo", "Open the dashboard?"}, {"listening", true}, {"path", out / "window.png"}});
    // The first tab's bar is dressed at once.
    EXPECT_FALSE(app->viewPrefs().bubbles());
    EXPECT_TRUE(first->pendingNewAction);
    EXPECT_EQ(olderAnswers, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(first->askPrompt.get(), (SessionUI::AskPrompt{"Open the dashboard?", {"Open", "Not now"}}));
    EXPECT_FALSE(first->askDetails.get());
    EXPECT_TRUE(first->listening.get());
    EXPECT_EQ(first->transcript.get(), "Add a button that opens my Stripe test payments");
    ASSERT_EQ(first->levels.get().size(), 30u);
    EXPECT_NEAR(first->levels.get()[3], std::fabs(std::sin(0.55 * 3)) * 0.75 + 0.15, 1e-6);
    EXPECT_EQ(mainWindows(), 2);  // a window of its own is built for the picture
    drawn({answer});
    EXPECT_EQ(answer->text, ok);
    {
        Png png(out / "window.png");
        EXPECT_EQ(png.width(), 1100 * scale);
        EXPECT_EQ(png.height(), 300 * scale);
        EXPECT_GE(png.sampledColours(7), 3u);
        EXPECT_EQ(png.at(900 * scale, 12 * scale), Rgb::hex(0x1A1A1A));  // the tab strip is the title bar
    }
    // The built window is gone and the terminal is back in the application's window.
    settle(0.1);
    EXPECT_EQ(mainWindows(), 1);
    EXPECT_TRUE(window.root().terminalSlot().holdsTerminal());
    // The new answer handler ignores what it gets.
    first->answer("Open");
    EXPECT_EQ(olderAnswers.size(), 1u);
}

TEST_F(DebugWindowsTest, SnapshotsAndClosingTheTargetSessionsWindow) {
    const std::string noWindow = R"({"error":"no window"})", noSession = R"({"error":"no session"})";
    const std::string noSuchWindow = R"({"error":"no such window"})";
    EXPECT_EQ(send("debug-snapshot")->text, noSession);
    EXPECT_EQ(send("debug-close")->text, noSession);

    open(dir.make("alpha"));
    // A session whose terminal no window shows.
    EXPECT_EQ(send("debug-snapshot", {{"path", out / "none.png"}})->text, noWindow);
    EXPECT_FALSE(std::filesystem::exists(out / "none.png"));
    EXPECT_EQ(send("debug-close")->text, ok);
    EXPECT_EQ(app->order.get().size(), 1u);

    MainWindow window(app->windowContext());
    window.present();
    ASSERT_TRUE(runUntil([&] { return window.root().terminalSlot().holdsTerminal(); }));
    settle(0.3);
    const int w = window.root().get_width(), h = window.root().get_height();
    ASSERT_GT(w, 0);

    EXPECT_EQ(snap("debug-snapshot", {{"path", out / "snap.png"}})->text, ok);
    {
        Png png(out / "snap.png");
        EXPECT_EQ(png.width(), w * scale);
        EXPECT_EQ(png.height(), h * scale);
        EXPECT_GE(png.sampledColours(7), 3u);
    }
    EXPECT_EQ(snap("debug-window-snapshot", {{"title", "Tarvish"}, {"path", out / "titled.png"}})->text, ok);
    EXPECT_EQ(Png(out / "titled.png").width(), w * scale);
    EXPECT_EQ(send("debug-window-snapshot", {{"title", "Nope"}})->text, noSuchWindow);
    EXPECT_EQ(send("debug-window-snapshot")->text, noSuchWindow);  // no window has an empty title
    // A file that cannot be written is not reported.
    EXPECT_EQ(snap("debug-window-snapshot", {{"title", "Tarvish"}, {"path", out / "missing/x.png"}})->text, ok);

    // Closing as the close button does: the window goes and closes its sessions.
    EXPECT_EQ(send("debug-close")->text, ok);
    EXPECT_FALSE(window.get_visible());
    EXPECT_TRUE(app->order.get().empty());
    EXPECT_EQ(send("debug-window-snapshot", {{"title", "Tarvish"}})->text, noSuchWindow);
}
