#pragma once
// A bar controller over the stub core script (tests/fixtures/sessions/bar-stub.js), in a central
// state booted with inert neighbours: one open tab in a project folder of its own, the keyring
// replaced by a table, and the clock virtual. The tests see every call the controller makes
// into the script.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../app/CentralHarness.hpp"
#include "app/AppState.hpp"
#include "core/ButtonStore.hpp"
#include "sessions/ScreenOverlay.hpp"
#include "core/BarItem.hpp"
#include "core/CoreEngine.hpp"
#include "core/Takeover.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::test {

inline std::string barStubScript() { return std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/sessions/bar-stub.js"; }

// A bar item with every text field the records need.
inline BarItem makeItem(const std::string& id, JSONValue action, const std::string& label = "Item") {
    BarItem item;
    item.id = id;
    item.key = id;
    item.label = label;
    item.kind = "contextual";
    item.source = "test";
    item.action = std::move(action);
    return item;
}

inline Takeover makeTakeover(const std::string& id, const std::string& kind, std::vector<BarItem> items,
                             const std::string& question = "Go?") {
    Takeover t;
    t.id = id;
    t.kind = kind;
    t.question = question;
    t.cta = "OK";
    t.items = std::move(items);
    return t;
}

class SessionUITest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::useVirtualClock();
        std::error_code ec;
        std::filesystem::remove_all(Paths::userButtons(), ec);
        std::filesystem::remove(Paths::config(), ec);
        savedReadKey_ = SessionUI::readKey;
        SessionUI::readKey = [this](const std::string& name, std::function<void(std::optional<std::string>)> done) {
            keyReads.push_back(name);
            auto found = keyring.find(name);
            done(found == keyring.end() ? std::nullopt : std::optional<std::string>(found->second));
        };
        ScreenOverlay::shared().shown.set(false);
        app = AppState::create(std::make_unique<CoreEngine>(barStubScript()));
        app->services = AppState::Services::inert();
        app->boot();
        session = app->newSession(project.path());
        ui = app->ui(session->id);
        engine().string("clearCalls");
    }
    void TearDown() override {
        ui.reset();
        session.reset();
        app.reset();
        MainQueue::drain();
        MainQueue::useRealClock();
        SessionUI::readKey = savedReadKey_;
    }

    CoreEngine& engine() { return app->engine(); }
    HeadlessTerminal& terminal() { return static_cast<HeadlessTerminal&>(*session->terminal); }

    // The calls made into the script, each [name, arguments...]; only `name` ones.
    std::vector<JSONValue::Array> calls(const std::string& name) { return recordedCalls(engine(), name); }
    // The texts of one argument of every `name` call.
    std::vector<std::string> args(const std::string& name, size_t index) {
        std::vector<std::string> out;
        for (const auto& c : calls(name)) out.push_back(index < c.size() ? c[index].string().value_or("?") : "-");
        return out;
    }
    void answer(const std::string& name, const std::string& key, const std::string& text) {
        engine().string("setAnswer", {name, key, text});
    }
    // The session's bar in the script: Claude active or not, an optional takeover.
    void setBar(bool claudeActive, const std::optional<Takeover>& takeover = std::nullopt,
                const std::optional<std::string>& claudeSessionId = std::nullopt) {
        JSONValue bar = JSONValue::object({{"sessionId", session->id},
                                           {"claudeActive", claudeActive},
                                           {"pinned", JSONValue(JSONValue::Array{})},
                                           {"contextual", JSONValue(JSONValue::Array{})},
                                           {"heldTakeovers", 0}});
        if (takeover) bar = bar.with("takeover", takeover->toValue());
        if (claudeSessionId) bar = bar.with("claudeSessionId", *claudeSessionId);
        engine().string("setBar", {session->id, bar.json()});
        app->refreshBars();
    }
    // Keys are read from the desktop keyring again (the keyring tests).
    void useRealKeyring() { SessionUI::readKey = savedReadKey_; }
    std::vector<std::string> queuedForClaude() {
        return session->forClaude;
    }

    ProjectDir project;
    std::shared_ptr<AppState> app;
    std::shared_ptr<Session> session;
    std::shared_ptr<SessionUI> ui;
    std::map<std::string, std::string> keyring;  // what the keyring holds, by name
    std::vector<std::string> keyReads;

private:
    std::function<void(const std::string&, std::function<void(std::optional<std::string>)>)> savedReadKey_;
};

}  // namespace tarvish::test
