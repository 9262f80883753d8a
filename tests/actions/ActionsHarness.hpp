#pragma once
// One open session in a project folder, with its bar controller and a headless terminal, in a
// world of real stores over the action runner's stub core script
// (tests/fixtures/actions/core-stub.js) with fakes of the tab requests and the services
// (SessionWorld); a clipboard that records, and the recorder applications as the desktop's
// defaults. run() performs one action and returns its outcome, failing the test when the
// completion is not called exactly once.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../TestSupport.hpp"
#include "../sessions/SessionWorld.hpp"
#include "../support/DesktopRecorder.hpp"
#include "../support/StateSupport.hpp"
#include "actions/Actions.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Clipboard.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::test {

inline std::string actionsStub() { return std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/actions/core-stub.js"; }

class ActionsFixture : public ::testing::Test {
protected:
    void SetUp() override { start(actionsStub()); }
    // Opens the session in a world over the given core script.
    void start(const std::string& script) {
        MainQueue::useVirtualClock();
        DesktopRecorder::shared().clear();
        world = std::make_unique<SessionWorld>(script);
        session = world->open(project.path());
        ui = world->table.ui(session->id);
        Clipboard::install({[this](const std::string& t) { clipboardText = t; },
                            [this](const std::string& png) { clipboardPng = png; }});
    }
    void TearDown() override {
        Clipboard::install({});
        ui.reset();
        session.reset();
        world.reset();
        MainQueue::drain();
        MainQueue::useRealClock();
    }

    Actions::Outcome run(const JSONValue& action, std::optional<BarItem> item = std::nullopt, double wait = 10) {
        int calls = 0;
        std::optional<Actions::Outcome> got;
        Actions::run(ActionRecord::from(action), item, *ui, [&](Actions::Outcome o) {
            ++calls;
            got = std::move(o);
        });
        MainQueue::runUntil([&] { return calls > 0; }, wait);
        MainQueue::drain();
        EXPECT_EQ(calls, 1) << "the completion runs exactly once";
        return got.value_or(TarvishError("no outcome"));
    }
    static std::optional<std::string> message(const Actions::Outcome& o) { return o.ok() ? o.value() : std::nullopt; }
    static std::string failure(const Actions::Outcome& o) { return o.ok() ? "(success)" : o.error().message; }

    HeadlessTerminal& terminal() { return static_cast<HeadlessTerminal&>(*session->terminal); }
    CoreEngine& engine() { return world->engine; }
    void setClaudeActive(bool on) {
        engine().string("setClaudeActive", {session->id, on ? "1" : "0"});
        MainQueue::drain();
        world->refreshBars();
    }
    std::vector<JSONValue::Array> scriptCalls(const std::string& name) { return recordedCalls(engine(), name); }

    ProjectDir project;
    std::unique_ptr<SessionWorld> world;
    std::shared_ptr<Session> session;
    std::shared_ptr<SessionUI> ui;
    std::string clipboardText, clipboardPng;
};

}  // namespace tarvish::test
