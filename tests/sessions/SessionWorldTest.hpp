#pragma once
// A fixture over a world of real stores (SessionWorld) on the central stub core script
// (tests/fixtures/central/core-stub.js) and the virtual clock: tests of sessions open tabs in it
// and read every call the sessions make into the script.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../TestSupport.hpp"
#include "../support/StateSupport.hpp"
#include "SessionWorld.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTerminal.hpp"

namespace tarvish::test {

class SessionWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::useVirtualClock();
        world = std::make_unique<SessionWorld>(stubScript());
        engine().string("clearCalls");
    }
    void TearDown() override {
        world.reset();
        MainQueue::drain();
        MainQueue::useRealClock();
    }

    CoreEngine& engine() { return world->engine; }
    // The calls made into the script, each [name, arguments...]; only `name` ones.
    std::vector<JSONValue::Array> calls(const std::string& name) { return recordedCalls(engine(), name); }
    // The names of every call, in order.
    std::vector<std::string> callNames() {
        std::vector<std::string> out;
        auto all = JSONValue::parse(engine().string("calls"));
        if (all && all->arrayItems())
            for (const auto& c : *all->arrayItems())
                if (auto items = c.array(); items && !items->empty()) out.push_back((*items)[0].string().value_or(""));
        return out;
    }
    std::shared_ptr<Session> open(const std::string& folder, std::optional<std::string> command = std::nullopt) {
        return world->open(folder, std::move(command));
    }
    HeadlessTerminal& terminalOf(Session& s) { return static_cast<HeadlessTerminal&>(*s.terminal); }

    std::unique_ptr<SessionWorld> world;
};

}  // namespace tarvish::test
