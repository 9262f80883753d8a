// The shipped core script against resources/core/test/contract.json, the list of its functions
// that the script's node suites read too: the same names, each a function, and the version from
// resources/core/VERSION.
#include <gtest/gtest.h>

#include <algorithm>

#include "ScriptFixture.hpp"

using namespace tarvish;
using tarvish::test::ScriptTest;

namespace {

const std::string coreDir = std::string(TARVISH_SOURCE_DIR) + "/resources/core";

}  // namespace

TEST_F(ScriptTest, ExposesWhatTheContractLists) {
    auto contract = JSONValue::parse(test::readFile(coreDir + "/test/contract.json"));
    ASSERT_TRUE(contract && contract->isObject());
    auto functions = (*contract)["functions"];
    ASSERT_TRUE(functions && functions->isObject());
    std::vector<std::string> listed;
    for (const auto& [name, entry] : *functions->objectItems()) {
        listed.push_back(name);
        EXPECT_TRUE(entry.stringAt("answer")) << name << " has no answer kind";
    }

    test::writeFile(project / "probe.js", test::scriptListingFunctions());
    CoreEngine probe(project / "probe.js");
    std::vector<std::string> exposed = test::functionNames(probe);
    std::sort(exposed.begin(), exposed.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(exposed, listed);

    std::string version = test::readFile(coreDir + "/VERSION");
    version.erase(version.find_last_not_of(" \n") + 1);
    EXPECT_EQ(engine.version(), version);
    expectNoScriptErrors();
}
