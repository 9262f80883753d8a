#pragma once
// A bar controller over the stub core script (tests/fixtures/sessions/bar-stub.js): one open tab
// in a project folder of its own, in a world of real stores with fakes of the tab requests and
// the services (SessionWorld), the keyring replaced by a table, and the clock virtual. The tests
// see every call the controller makes into the script.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../TestSupport.hpp"
#include "../support/StateSupport.hpp"
#include "SessionWorld.hpp"
#include "core/BarItem.hpp"
#include "core/ButtonStore.hpp"
#include "core/CoreEngine.hpp"
#include "core/Takeover.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "sessions/ScreenOverlay.hpp"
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

// What every test of a bar controller over the stub script shares, wherever the controller
// lives: the keyring replaced by a table, the clock virtual, the buttons and settings files
// reset, and every call the controller makes into the script readable. The subclass makes the
// session (`session`, `ui`) and says where its engine is and how its bars are rebuilt.
class BarControllerTest : public ::testing::Test {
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
    }
    void TearDown() override {
        ui.reset();
        session.reset();
        MainQueue::drain();
        MainQueue::useRealClock();
        SessionUI::readKey = savedReadKey_;
    }

    // The script the controller calls into.
    virtual CoreEngine& engine() = 0;
    // Every session's bar again from the script.
    virtual void refreshBars() = 0;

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
        refreshBars();
    }
    // Keys are read from the desktop keyring again (the keyring tests).
    void useRealKeyring() { SessionUI::readKey = savedReadKey_; }
    std::vector<std::string> queuedForClaude() {
        return session->forClaude;
    }

    ProjectDir project;
    std::shared_ptr<Session> session;
    std::shared_ptr<SessionUI> ui;
    std::map<std::string, std::string> keyring;  // what the keyring holds, by name
    std::vector<std::string> keyReads;

private:
    std::function<void(const std::string&, std::function<void(std::optional<std::string>)>)> savedReadKey_;
};

// A bar controller of one open tab in a world of its own (SessionWorld): the real table, script,
// settings, tools and buttons, and fakes of the tab requests and the services that record them.
class SessionUITest : public BarControllerTest {
protected:
    void SetUp() override {
        BarControllerTest::SetUp();
        world = std::make_unique<SessionWorld>(barStubScript());
        session = world->open(project.path());
        ui = world->table.ui(session->id);
        engine().string("clearCalls");
    }
    void TearDown() override {
        ui.reset();
        session.reset();
        world.reset();
        BarControllerTest::TearDown();
    }

    CoreEngine& engine() override { return world->engine; }
    void refreshBars() override { world->refreshBars(); }

    std::unique_ptr<SessionWorld> world;
};

}  // namespace tarvish::test
