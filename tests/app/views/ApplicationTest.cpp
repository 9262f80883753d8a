// The application started for real on the virtual display, keys pressed with xdotool: the
// first tab runs the user's login shell with the session's environment, the window's key
// monitors take dictation's keys before the terminal, a folder change
// reaches the tab, Ctrl+Shift+T opens a tab in that folder while Ctrl+C still reaches the
// shell, an exit code is reported, and closing the window quits after remembering the tabs.
#include "app/views/Application.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "../CentralHarness.hpp"
#include "../../gui/GuiSupport.hpp"
#include "../WindowTest.hpp"
#include "core/Settings.hpp"
#include "platform/KeyMonitor.hpp"
#include "platform/Shell.hpp"
#include "sessions/PtyTerminal.hpp"
#include "sessions/views/TarvishTerminalView.hpp"
#include "windows/views/MainWindow.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

std::string joined(const std::vector<std::string>& rows) {
    std::string all;
    for (const auto& r : rows) all += r + "\n";
    return all;
}

// Real key presses on the virtual display, sent to the window that has the focus.
void keys(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = Shell::runArgv(argv, std::nullopt, std::nullopt, {}, 10);
    EXPECT_EQ(r.status, 0) << r.err;
}
void type(const std::string& text) {
    keys({"type", "--delay", "20", text});
    keys({"key", "Return"});
}

// Steps run one after the other from the running application's main loop: each waits until
// its condition holds, then acts. A step that does not come true in time fails the test and
// ends the run.
class Script {
public:
    struct Step {
        std::string name;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    void add(std::string name, std::function<bool()> ready, std::function<void()> act = {}) {
        steps_.push_back({std::move(name), std::move(ready), std::move(act)});
    }
    void start(Application& app) {
        timer_ = MainQueue::every(0.05, [this, &app] {
            if (next_ >= steps_.size()) return;
            auto& step = steps_[next_];
            if (step.ready()) {
                waited_ = 0;
                ++next_;
                if (step.act) step.act();
                return;
            }
            waited_ += 0.05;
            if (waited_ > stepLimit) {
                failed_ = step.name;
                next_ = steps_.size();
                app.quit();
            }
        });
    }
    const std::string& failed() const { return failed_; }
    size_t done() const { return next_; }

private:
    static constexpr double stepLimit = 15;
    std::vector<Step> steps_;
    size_t next_ = 0;
    double waited_ = 0;
    std::string failed_;
    Timer timer_;
};

class ApplicationTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        MainQueue::useRealClock();
        for (const char* key : {"restoreTabs", "restoreBuild", "window.TarvishMain"}) Defaults::shared().remove(key);
    }
    std::shared_ptr<Session> tab(size_t i) {
        const auto& order = app->order.get();
        return i < order.size() ? app->session(order[i]) : nullptr;
    }
    std::string screen(size_t i) {
        auto s = tab(i);
        return s ? joined(s->terminal->visibleRows()) : "";
    }
    // The tab's shell has written its prompt: it runs, and keys typed now reach it (the screen's
    // rows exist, blank, before that).
    bool prompted(size_t i) { return screen(i).find_first_not_of(" \n") != std::string::npos; }
};

}  // namespace

TEST_F(ApplicationTest, ATabRunsTheShellAndTheWindowRemembersItsTabs) {
    // The launch reads its settings from the file.
    writeFile(Paths::config(), R"({"firstRunDone":true})");
    app->settings().replace(*JSONValue::parse(R"({"firstRunDone":true})"));
    AppDelegate delegate(app, Defaults::shared());
    auto gtkApp = Application::create(delegate);
    Script script;
    std::string firstId;
    std::optional<int> waitStatus;
    script.add("first tab at the prompt", [&] { return tab(0) && tab(0)->cwd.get() == Paths::home() && prompted(0) &&
                                                          gtkApp->mainWindow() && gtkApp->mainWindow()->is_active(); },
               [&] {
                   firstId = tab(0)->id;
                   type("echo id=$TARVISH_SESSION");
               });
    // While a key monitor is installed (dictation listening), the window hands it Return, the
    // keypad's Enter and Escape before the terminal sees them; once it is gone, Return reaches
    // the terminal again.
    std::vector<unsigned> monitored;
    std::unique_ptr<KeyMonitor> monitor;
    script.add("the session id on screen", [&] { return screen(0).find("id=" + firstId) != std::string::npos; },
               [&] {
                   monitor = std::make_unique<KeyMonitor>([&](unsigned keyval) {
                       const bool dictationKey = keyval == KeyMonitor::keyReturn || keyval == KeyMonitor::keyKeypadEnter ||
                                                 keyval == KeyMonitor::keyEscape;
                       if (dictationKey) monitored.push_back(keyval);
                       return dictationKey;
                   });
                   type("echo held-$((3+3))");
                   keys({"key", "KP_Enter", "Escape"});
               });
    script.add("the monitor took Return, keypad Enter and Escape",
               [&] {
                   return monitored == std::vector<unsigned>{KeyMonitor::keyReturn, KeyMonitor::keyKeypadEnter,
                                                             KeyMonitor::keyEscape} &&
                          screen(0).find("echo held-$((3+3))") != std::string::npos;
               },
               [&] {
                   EXPECT_EQ(screen(0).find("held-6"), std::string::npos) << "no key ran the line";
                   monitor.reset();
                   keys({"key", "Return"});
               });
    script.add("Return reaches the terminal again", [&] { return screen(0).find("held-6") != std::string::npos; },
               [&] { type("cd /tmp"); });
    script.add("the folder reached the tab", [&] { return tab(0)->cwd.get() == "/tmp"; },
               [&] { keys({"key", "ctrl+shift+t"}); });
    script.add("a new tab in that folder", [&] { return tab(1) && tab(1)->project == "/tmp" && prompted(1); },
               [&] {
                   type("sleep 30; echo slept-$((1+1))");
               });
    script.add("sleeping", [&] { return screen(1).find("sleep 30") != std::string::npos; },
               [&] { keys({"key", "ctrl+c"}); });
    // The next line is typed once the interrupt is on screen: the terminal drops what was typed
    // before it, and a busy machine may still hold the line's keys.
    script.add("interrupted", [&] { return screen(1).find("^C") != std::string::npos; },
               [&] { type("echo woke-$((2+2))"); });
    script.add("Ctrl+C reached the shell", [&] { return screen(1).find("woke-4") != std::string::npos; },
               [&] { keys({"key", "ctrl+Page_Up"}); });
    script.add("back on the first tab", [&] { return app->activeId.get() == firstId; },
               [&] { type("exit 3"); });
    script.add("the exit is reported", [&] { return tab(0)->exited.get(); },
               [&] {
                   auto* pty = dynamic_cast<PtyTerminal*>(tab(0)->terminal.get());
                   waitStatus = pty ? pty->terminal()->waitStatus() : std::nullopt;
                   gtkApp->mainWindow()->close();
               });
    script.start(*gtkApp);
    int status = gtkApp->runWith("tarvish-app", {});

    EXPECT_EQ(script.failed(), "") << screen(0) << "----\n" << screen(1);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(waitStatus);
    EXPECT_TRUE(WIFEXITED(*waitStatus) && WEXITSTATUS(*waitStatus) == 3);
    // Closing the window closed every tab, and the quit remembered them first.
    EXPECT_TRUE(app->order.get().empty());
    auto remembered = Defaults::shared().get("restoreTabs");
    ASSERT_TRUE(remembered && remembered->arrayItems());
    ASSERT_EQ(remembered->arrayItems()->size(), 2u);
    EXPECT_EQ((*remembered->arrayItems())[0].stringAt("project"), Paths::home());
    EXPECT_EQ((*remembered->arrayItems())[1].stringAt("project"), std::optional<std::string>("/tmp"));
    EXPECT_TRUE(Defaults::shared().get("window.TarvishMain").has_value());
}
