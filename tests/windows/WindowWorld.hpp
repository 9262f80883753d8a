#pragma once
// The main window's context without the application: a session world (a real table, fakes of
// the tab requests and the services, an engine over the given core script, real settings and
// tools), real stores of how the sessions are shown, the grid's picks, the sessions' chats and
// the known projects, the new-project work's context with its switch, and a fake WindowHost.
// The host gives a session's bar and card their real feeds over the world's session context (the
// activity pill is the real monitor's), makes no session of its own (the pictures' samples) and
// sets the bubbles switch in the world's view. Tests of the window's views hand them `windows`.
// WindowWorldTest makes one over the central stub script for each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../sessions/SessionWorld.hpp"
#include "../support/StateSupport.hpp"
#include "activity/ActivityMonitor.hpp"
#include "bar/BarFeed.hpp"
#include "bar/BarSource.hpp"
#include "bar/CardSource.hpp"
#include "chat/ChatModels.hpp"
#include "core/KnownProjects.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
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
    FakeWindowHost(ViewPrefs& view, std::weak_ptr<SessionContext> sessions) : view_(view), sessions_(std::move(sessions)) {}
    std::unique_ptr<BarFeed> barFeed(std::shared_ptr<SessionUI> ui, bool stacked, bool still) override {
        return std::make_unique<BarSource>(sessions_, ActivityMonitor::shared(), std::move(ui), stacked, still);
    }
    std::unique_ptr<CardSource> card(std::shared_ptr<SessionUI> ui) override {
        return std::make_unique<CardSource>(sessions_, std::move(ui));
    }
    std::shared_ptr<Session> makeSession(const std::string&, const std::string&) override { return nullptr; }
    std::shared_ptr<SessionUI> adoptWithBar(std::shared_ptr<Session>) override { return nullptr; }
    void setBubbles(bool on) override { view_.setBubbles(on); }

private:
    ViewPrefs& view_;
    std::weak_ptr<SessionContext> sessions_;
};

struct WindowWorld : SessionWorld {
    explicit WindowWorld(const std::string& script) : SessionWorld(script) {}
    ViewPrefs view;
    GridPicks grid;
    ChatModels chats;
    // The privacy rule over the open tabs, as the application's: a folder it guards is remembered
    // as named, never looked into.
    KnownProjects projects{[this](const std::string& path) { return table.mayLook(path); }};
    Published<bool> sheetShown{false};  // the new-project sheet is open
    std::shared_ptr<NewProjectContext> newProject =
        std::make_shared<NewProjectContext>(projects, engine, tabs, sheetShown);
    FakeWindowHost host{view, context};
    std::shared_ptr<WindowContext> windows = std::make_shared<WindowContext>(
        table, tabs, view, grid, chats, projects, settings, tools, engine, *newProject, host);
};

// A window world over the central stub script (tests/fixtures/central/core-stub.js), made for
// each test on the virtual clock: the tests see every call made into the script. What the
// settings remember of projects and views, the custom buttons and the configuration are forgotten
// before the world reads them and after the test.
class WindowWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::useVirtualClock();
        forget();
        world = std::make_unique<WindowWorld>(stubScript());
        world->engine.string("clearCalls");
    }
    void TearDown() override {
        world.reset();
        MainQueue::drain();
        MainQueue::useRealClock();
        forget();
    }
    static void forget() {
        for (const char* key : {"tarvishProjects", "tarvishProjectsSeeded", "bubbles", "showAll.TarvishMain", "lastProject"})
            Defaults::shared().remove(key);
        std::error_code ec;
        std::filesystem::remove_all(Paths::userButtons(), ec);
        std::filesystem::remove(Paths::config(), ec);
    }
    // The calls made into the script, each [name, arguments...]; only `name` ones.
    std::vector<JSONValue::Array> calls(const std::string& name) { return recordedCalls(world->engine, name); }
    WindowContext& windows() { return *world->windows; }

    std::unique_ptr<WindowWorld> world;
};

}  // namespace tarvish::test
