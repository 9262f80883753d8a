#pragma once
// The shipped core script on the real engine, with a project folder on disk that the path
// resolver answers from, a count of change notices, and the hand-made Claude Code samples.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../TestSupport.hpp"
#include "core/CoreEngine.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish::test {

inline std::string shippedScript() { return std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js"; }

inline std::string fixture(const std::string& name) {
    return readFile(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/core/" + name);
}

// The shipped script with one more function, __names(), that lists the names of the functions it
// exposes (comma-separated), so that a sweep or a check also covers functions added later.
inline std::string scriptListingFunctions() {
    return readFile(shippedScript()) +
           "\n(function () { const n = Object.keys(Tarvish).filter((k) => typeof Tarvish[k] === 'function');"
           " Tarvish.__names = () => n.join(','); })();\n";
}

// The names __names() lists, without itself.
inline std::vector<std::string> functionNames(CoreEngine& probe) {
    std::vector<std::string> out;
    std::string joined = probe.string("__names");
    for (size_t at = 0; at < joined.size();) {
        size_t comma = joined.find(',', at);
        if (comma == std::string::npos) comma = joined.size();
        if (std::string name = joined.substr(at, comma - at); name != "__names") out.push_back(name);
        at = comma + 1;
    }
    return out;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class ScriptTest : public testing::Test {
protected:
    ScriptTest() : engine(shippedScript()) {
        engine.changed.connect([this] { ++notices; });
        // Resolves paths against the project folder, as the application does (without the privacy rule).
        engine.resolvePath = [this](const std::string&, const std::string& p) -> std::optional<std::string> {
            if (p.empty()) return std::nullopt;
            std::filesystem::path full = p[0] == '/' ? std::filesystem::path(p) : std::filesystem::path(project.path()) / p;
            full = full.lexically_normal();
            std::error_code ec;
            bool exists = std::filesystem::exists(full, ec);
            bool dir = exists && std::filesystem::is_directory(full, ec);
            return JSONValue::object({{"abs", full.string()}, {"exists", exists}, {"isDir", dir}}).json();
        };
    }

    // Delivers pending notices and answers how many arrived since the last look.
    int takeNotices() {
        MainQueue::drain();
        int n = notices;
        notices = 0;
        return n;
    }

    // A sample with its paths moved into the test's project folder.
    std::string inProject(std::string text) {
        for (size_t at = text.find("/home/dev/shop"); at != std::string::npos; at = text.find("/home/dev/shop", at)) {
            text.replace(at, 14, project.path());
            at += project.path().size();
        }
        return text;
    }

    std::string hookSample(const std::string& name) { return inProject(fixture("hooks/" + name)); }

    void touch(const std::string& rel) { writeFile(project / rel, "x\n"); }

    std::vector<std::string> screenRows(const std::string& name) { return lines(fixture("screens/" + name)); }

    // The script's own record of caught exceptions must stay empty.
    void expectNoScriptErrors() {
        auto dump = JSONValue::parse(engine.debug(""));
        ASSERT_TRUE(dump);
        auto errors = (*dump)["errors"];
        ASSERT_TRUE(errors && errors->isArray());
        EXPECT_EQ(errors->arrayItems()->size(), 0u) << errors->json();
    }

    TempDir project;
    CoreEngine engine;
    int notices = 0;
};

}  // namespace tarvish::test
