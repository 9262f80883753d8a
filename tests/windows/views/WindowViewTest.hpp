#pragma once
// A window world (tests/windows/WindowWorld.hpp) for tests that show the main window's views on a
// real display: GTK is up with the window's style, new tabs get real terminal views, the clock is
// real (a display needs real frames), and every tab still open is closed after the test, before
// the world goes. The world's core script is the central stub unless the test names another.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../gui/GuiSupport.hpp"
#include "../WindowWorld.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"
#include "sessions/views/TarvishTerminalView.hpp"
#include "windows/views/MainStyle.hpp"

namespace tarvish::test {

class WindowViewTest : public WindowWorldTest {
protected:
    void SetUp() override {
        ensureGtk();
        MainStyle::install();
        savedTerminal_ = Session::makeTerminal;
        Session::makeTerminal = [] { return std::make_unique<TarvishTerminalView>(); };
        WindowWorldTest::SetUp();
        MainQueue::useRealClock();
    }
    void TearDown() override {
        if (world) {
            world->view.setShowAll(false);
            for (const auto& id : std::vector<std::string>(world->table.order.get()))
                if (auto s = world->table.session(id)) world->close(*s);
        }
        WindowWorldTest::TearDown();
        Session::makeTerminal = savedTerminal_;
    }
    // Opens a tab working in `project`, as the application does for the table and the script.
    std::shared_ptr<Session> open(const std::string& project, std::optional<std::string> command = std::nullopt) {
        return world->open(project, std::move(command));
    }

private:
    std::function<std::unique_ptr<SessionTerminal>()> savedTerminal_;
};

}  // namespace tarvish::test
