#pragma once
// A fixture over a world of real stores (SessionWorld, or a world that extends it) on the central
// stub core script (tests/fixtures/central/core-stub.js) and the virtual clock: tests open tabs in
// it, close them as the application closes them for the table, and read every call made into the
// script. The known projects, the custom buttons and the configuration are reset for each test;
// a test of behaviour the script decides makes the world again over the shipped script.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../TestSupport.hpp"
#include "../support/StateSupport.hpp"
#include "SessionWorld.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTerminal.hpp"

namespace tarvish::test {

template <class World>
class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::useVirtualClock();
        forget();
        std::error_code ec;
        std::filesystem::remove_all(Paths::userButtons(), ec);
        std::filesystem::remove(Paths::config(), ec);
        world = std::make_unique<World>(stubScript());
        engine().string("clearCalls");
    }
    void TearDown() override {
        world.reset();
        MainQueue::drain();
        MainQueue::useRealClock();
        forget();
    }

    // The world again over the shipped core script (resources/tarvish-core.js), for tests of
    // behaviour the script decides.
    void useShippedScript() {
        world.reset();
        MainQueue::drain();
        world = std::make_unique<World>(shippedScript());
    }

    CoreEngine& engine() { return world->engine; }
    SessionTable& table() { return world->table; }
    // The calls made into the script, each [name, arguments...]; only `name` ones.
    std::vector<JSONValue::Array> calls(const std::string& name) { return recordedCalls(engine(), name); }
    // The names of every call, in order.
    std::vector<std::string> callNames() { return test::recordedCallNames(engine()); }
    std::shared_ptr<Session> open(const std::string& folder, std::optional<std::string> command = std::nullopt) {
        return world->open(folder, std::move(command));
    }
    void close(Session& session) { world->close(session); }
    HeadlessTerminal& terminalOf(Session& s) { return static_cast<HeadlessTerminal&>(*s.terminal); }

    std::unique_ptr<World> world;

private:
    static void forget() {
        for (const char* key : {"tarvishProjects", "tarvishProjectsSeeded", "bubbles", "showAll.TarvishMain", "lastProject"})
            Defaults::shared().remove(key);
    }
};

using SessionWorldTest = WorldTest<SessionWorld>;

}  // namespace tarvish::test
