#pragma once
// The main window's context without the application: a session world (a real table, fakes of
// the tab requests and the services, an engine over the given core script, real settings and
// tools), real stores of how the sessions are shown, the grid's picks, the sessions' chats and
// the known projects, the new-project work's context with its switch, and a fake WindowHost.
// With no session in the table the host is never asked to make anything; asked anyway, it makes
// nothing and records the bubbles switch. Tests of the window's views hand them `windows`.
#include <memory>
#include <string>
#include <vector>

#include "../sessions/SessionWorld.hpp"
#include "bar/BarFeed.hpp"
#include "bar/CardSource.hpp"
#include "chat/ChatModels.hpp"
#include "core/KnownProjects.hpp"
#include "platform/Published.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/ViewPrefs.hpp"
#include "setup/NewProjectContext.hpp"
#include "windows/GridPicks.hpp"
#include "windows/WindowContext.hpp"
#include "windows/WindowHost.hpp"

namespace tarvish::test {

class FakeWindowHost : public WindowHost {
public:
    explicit FakeWindowHost(ViewPrefs& view) : view_(view) {}
    std::unique_ptr<BarFeed> barFeed(std::shared_ptr<SessionUI>, bool, bool) override { return nullptr; }
    std::unique_ptr<CardSource> card(std::shared_ptr<SessionUI>) override { return nullptr; }
    std::shared_ptr<Session> makeSession(const std::string&, const std::string&) override { return nullptr; }
    std::shared_ptr<SessionUI> adoptWithBar(std::shared_ptr<Session>) override { return nullptr; }
    void setBubbles(bool on) override { view_.setBubbles(on); }

private:
    ViewPrefs& view_;
};

struct WindowWorld : SessionWorld {
    explicit WindowWorld(const std::string& script) : SessionWorld(script) {}
    ViewPrefs view;
    GridPicks grid;
    ChatModels chats;
    KnownProjects projects{[](const std::string&) { return true; }};
    Published<bool> sheetShown{false};  // the new-project sheet is open
    std::shared_ptr<NewProjectContext> newProject =
        std::make_shared<NewProjectContext>(projects, engine, tabs, sheetShown);
    FakeWindowHost host{view};
    std::shared_ptr<WindowContext> windows = std::make_shared<WindowContext>(
        table, tabs, view, grid, chats, projects, settings, tools, engine, *newProject, host);
};

}  // namespace tarvish::test
