#pragma once
// A central state over the stub core script (tests/fixtures/central/core-stub.js), booted with
// inert neighbours: the tests see every call the state makes into the script. The settings and
// files the state reads are reset for each test, and the clock is virtual. Also a socket request
// handled by the state, a state booted with its real socket server, and one over the shipped
// core script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../TestSupport.hpp"
#include "../support/ProjectDir.hpp"
#include "../support/StateSupport.hpp"
#include "app/AppState.hpp"
#include "app/SocketServer.hpp"
#include "core/ButtonStore.hpp"
#include "core/KnownProjects.hpp"
#include "core/ToolDetection.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::test {

// What the state answered one socket request, and how many times it answered.
struct Answer {
    int calls = 0;
    std::optional<std::string> text;
};

inline std::shared_ptr<Answer> handled(AppState& app, const JSONValue& request) {
    auto answer = std::make_shared<Answer>();
    app.handle(request, [answer](std::optional<std::string> text) {
        ++answer->calls;
        answer->text = std::move(text);
    });
    return answer;
}

// Boots the state with inert neighbours but its real socket server (a headless application that
// Claude Code's hooks can reach).
inline void bootWithSocket(AppState& app) {
    app.services = AppState::Services::inert();
    app.services.startServer = [](SocketServer& server) { return server.start(); };
    app.boot();
}

// A state over the shipped core script (resources/tarvish-core.js), booted with inert
// neighbours, for tests of behaviour the script decides.
inline std::shared_ptr<AppState> shippedState() {
    auto app = AppState::create(std::make_unique<CoreEngine>(shippedScript()));
    app->services = AppState::Services::inert();
    app->boot();
    return app;
}

class CentralTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::useVirtualClock();
        for (const char* key : {"tarvishProjects", "tarvishProjectsSeeded", "bubbles", "showAll.TarvishMain", "lastProject"})
            Defaults::shared().remove(key);
        std::error_code ec;
        std::filesystem::remove_all(Paths::userButtons(), ec);
        std::filesystem::remove(Paths::config(), ec);
        app = AppState::create(std::make_unique<CoreEngine>(stubScript()));
        app->services = AppState::Services::inert();
        app->boot();
        engine().string("clearCalls");
    }
    void TearDown() override {
        app.reset();
        MainQueue::drain();
        MainQueue::useRealClock();
    }

    CoreEngine& engine() { return app->engine(); }

    // Makes the state again over the shipped core script (resources/tarvish-core.js), for tests
    // of behaviour the script decides.
    void useShippedScript() { app = shippedState(); }

    // The calls the state made into the script, each [name, arguments...]; only `name` ones.
    std::vector<JSONValue::Array> calls(const std::string& name) { return recordedCalls(engine(), name); }
    std::vector<std::string> callNames() { return test::recordedCallNames(engine()); }

    std::shared_ptr<Session> open(const std::string& folder, std::optional<std::string> command = std::nullopt) {
        return app->newSession(folder, std::move(command));
    }
    HeadlessTerminal& terminalOf(Session& s) { return static_cast<HeadlessTerminal&>(*s.terminal); }

    std::shared_ptr<AppState> app;
};

}  // namespace tarvish::test
