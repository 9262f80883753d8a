#pragma once
// What the transcript tail's tests share: the stub script that records the lines it is fed, a
// session id, and appending to the followed file as Claude Code does.
#include <fstream>
#include <string>
#include <vector>

#include "core/CoreEngine.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish::test {

inline std::string tailStubScript() { return std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/sessions/tail-core.js"; }
inline const std::string tailSessionId = "a1b2c3d4-0000-4000-8000-000000000042";

inline void append(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// The lines the stub script was fed since the last call (it forgets them).
inline std::vector<std::string> fedLines(CoreEngine& engine) {
    std::vector<std::string> out;
    auto list = JSONValue::parse(engine.string("fed"));
    if (list && list->arrayItems())
        for (const auto& v : *list->arrayItems()) out.push_back(v.string().value_or("?"));
    engine.string("clear");
    return out;
}

}  // namespace tarvish::test
