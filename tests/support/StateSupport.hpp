#pragma once
// Helpers shared by the tests of the stores and of the central state: the stub and shipped core
// scripts, the calls a recording core script received, a project folder of a test's own
// (ProjectDir.hpp), and the base64url text briefs carry.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProjectDir.hpp"
#include "core/CoreEngine.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish::test {

// The recording stand-in for the core script that most tests of the central state and of the
// sessions run over.
inline std::string stubScript() { return std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/central/core-stub.js"; }
// The core script the application ships.
inline std::string shippedScript() { return std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js"; }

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

// The names of every call a recording script received, in order.
inline std::vector<std::string> recordedCallNames(CoreEngine& engine) {
    std::vector<std::string> out;
    auto all = JSONValue::parse(engine.string("calls"));
    if (all && all->arrayItems())
        for (const auto& c : *all->arrayItems())
            if (auto items = c.array(); items && !items->empty()) out.push_back((*items)[0].string().value_or(""));
    return out;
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
