#pragma once
// The prompt road's tests run the central state over the shipped core script with a small
// add-on (tests/fixtures/prompts/guests.js) for the guest, mention and room functions that later
// work adds to the script. The clock is virtual; the neighbours' seams are reset per test.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../TestSupport.hpp"
#include "../support/PromptsScript.hpp"
#include "CentralHarness.hpp"
#include "app/AppState.hpp"
#include "core/CoreEngine.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "room/Asker.hpp"
#include "room/ShareApproval.hpp"
#include "room/ShareStore.hpp"
#include "sessions/DetachedTarget.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::test {

// Every answer a request got: a text, or none (closed without an answer).
// Copies share their answers, so a Replies returned from a helper still sees later answers.
struct Replies {
    std::shared_ptr<std::vector<std::optional<std::string>>> all = std::make_shared<std::vector<std::optional<std::string>>>();
    std::vector<std::optional<std::string>>& got = *all;
    AppState::Reply reply() {
        return [all = all](std::optional<std::string> text) { all->push_back(std::move(text)); };
    }
    // The only answer, parsed; the null value when there is none or it is not JSON.
    JSONValue json(size_t i = 0) const {
        if (i >= got.size() || !got[i]) return JSONValue();
        return JSONValue::parse(*got[i]).value_or(JSONValue());
    }
};

class PromptsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::useVirtualClock();
        resetSeams();
        savedLookup_ = DetachedTarget::lookup;
        app = AppState::create(std::make_unique<CoreEngine>(promptsScript()));
        app->services = AppState::Services::inert();
        app->boot();
    }
    void TearDown() override {
        app.reset();
        MainQueue::drain();
        DetachedTarget::lookup = savedLookup_;
        resetSeams();
        MainQueue::useRealClock();
    }

    std::shared_ptr<Session> open() { return app->newSession(project.path()); }
    // A request of a kind from a session.
    static JSONValue request(const std::string& kind, const std::string& tx, JSONValue::Object fields = {}) {
        fields["kind"] = JSONValue(kind);
        if (!tx.empty()) fields["txSession"] = JSONValue(tx);
        return JSONValue(std::move(fields));
    }

    ProjectDir project;
    std::shared_ptr<AppState> app;

private:
    static void resetSeams() { resetPromptSeams(); }
    DetachedTarget::Lookup savedLookup_;
};

}  // namespace tarvish::test
