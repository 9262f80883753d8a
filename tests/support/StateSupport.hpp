#pragma once
// Helpers shared by the tests of the central state: the calls a recording core script received,
// a socket request handled by the state, a state booted with its real socket server, and the
// base64url text briefs carry.
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppState.hpp"
#include "app/SocketServer.hpp"
#include "core/CoreEngine.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish::test {

// The calls a recording script (tests/fixtures/central/core-stub.js) received, each
// [name, arguments...]; only the `name` ones.
inline std::vector<JSONValue::Array> recordedCalls(CoreEngine& engine, const std::string& name) {
    std::vector<JSONValue::Array> out;
    const std::string text = engine.string("calls");
    auto all = JSONValue::parse(text);
    if (!all || !all->isArray()) {
        ADD_FAILURE() << "calls: " << text;
        return out;
    }
    for (const auto& c : *all->arrayItems())
        if (auto items = c.array(); items && !items->empty() && (*items)[0].string() == name) out.push_back(*items);
    return out;
}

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
    auto app = AppState::create(std::make_unique<CoreEngine>(std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js"));
    app->services = AppState::Services::inert();
    app->boot();
    return app;
}

// base64url without padding, as briefs carry their texts.
inline std::string base64url(const std::string& text) {
    gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
    std::string out = b;
    g_free(b);
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

}  // namespace tarvish::test
