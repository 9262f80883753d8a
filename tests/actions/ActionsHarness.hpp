#pragma once
// A central state over the action runner's stub core script (tests/fixtures/actions/core-stub.js)
// with one open session in a project folder, a headless terminal, a clipboard that records, and
// the recorder applications as the desktop's defaults. run() performs one action and returns
// its outcome, failing the test when the completion is not called exactly once.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../TestSupport.hpp"
#include "../app/CentralHarness.hpp"
#include "../support/DesktopRecorder.hpp"
#include "app/AppState.hpp"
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
    void SetUp() override {
        MainQueue::useVirtualClock();
        DesktopRecorder::shared().clear();
        app = AppState::create(std::make_unique<CoreEngine>(actionsStub()));
        app->services = AppState::Services::inert();
        app->boot();
        session = app->newSession(project.path());
        ui = app->ui(session->id);
        Clipboard::install({[this](const std::string& t) { clipboardText = t; },
                            [this](const std::string& png) { clipboardPng = png; }});
    }
    void TearDown() override {
        Clipboard::install({});
        ui.reset();
        session.reset();
        app.reset();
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
    void setClaudeActive(bool on) {
        app->engine().string("setClaudeActive", {session->id, on ? "1" : "0"});
        MainQueue::drain();
        app->refreshBars();
    }
    std::vector<JSONValue::Array> scriptCalls(const std::string& name) {
        std::vector<JSONValue::Array> out;
        auto all = JSONValue::parse(app->engine().string("calls"));
        if (all && all->arrayItems())
            for (const auto& c : *all->arrayItems())
                if (auto items = c.array(); items && !items->empty() && (*items)[0].string() == name) out.push_back(*items);
        return out;
    }

    ProjectDir project;
    std::shared_ptr<AppState> app;
    std::shared_ptr<Session> session;
    std::shared_ptr<SessionUI> ui;
    std::string clipboardText, clipboardPng;
};

}  // namespace tarvish::test
