// A bar command of a tool gets that tool's keys from the real keyring in its environment, and
// what it prints never shows them.
#include <gtest/gtest.h>

#include "../actions/ActionsHarness.hpp"
#include "actions/Credentials.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {
using ActionsKeyringTest = ActionsFixture;
}

TEST_F(ActionsKeyringTest, AToolsCommandGetsItsKeysAndNeverPrintsThem) {
    std::optional<Status> saved;
    Credentials::set("TX_TOOL_TOKEN", "tok-5f4e3d2c1b", [&](Status s) { saved = s; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return saved.has_value(); }, 20));
    ASSERT_TRUE(saved->ok());
    engine().string("setToolSecrets", {"deployer", R"(["TX_TOOL_TOKEN","TX_NOT_STORED","bad name"])"});

    BarItem item;
    item.id = "p:deploy";
    item.buttonId = "deployer.deploy";
    auto outcome = run(JSONValue::object({{"type", "runCommand"},
                                          {"destination", "background"},
                                          {"command", "printf '%s' \"$TX_TOOL_TOKEN\" | wc -c; echo \"token $TX_TOOL_TOKEN\""}}),
                       item, 30);
    ASSERT_TRUE(outcome.ok()) << failure(outcome);
    EXPECT_EQ(message(outcome), "token •••");
    auto reports = scriptCalls("output");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][2].string(), "14\ntoken •••\n") << "the key reached the command, not the report";
}
