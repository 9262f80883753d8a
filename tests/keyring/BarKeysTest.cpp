// A bar click checks the item's keys in the real keyring: a stored key lets the click go on, the
// first missing one opens the core script's setup item instead. (Keyring test files run in name
// order; CredentialsTest locks the keyring for good, so this file's name sorts before it.)
#include <gtest/gtest.h>

#include "../sessions/SessionUIHarness.hpp"
#include "actions/Credentials.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {
using BarKeysTest = SessionUITest;
}

TEST_F(BarKeysTest, TheFirstKeyMissingFromTheKeyringOpensItsSetup) {
    useRealKeyring();
    std::optional<Status> saved;
    Credentials::set("TX_BAR_STORED", "stored-value-1", [&](Status s) { saved = s; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return saved.has_value(); }, 20));
    ASSERT_TRUE(saved->ok());
    BarItem setup = makeItem("setup-missing", JSONValue::object({{"type", "envValue"}, {"name", "TX_BAR_MISSING"}}));
    answer("secretSetupItem", "deployer/TX_BAR_MISSING", setup.json());

    struct Row {
        const char* name;
        std::vector<std::string> keys;
        std::string opened;
    };
    const std::vector<Row> rows = {
        {"every key stored", {"TX_BAR_STORED"}, "deploy"},
        {"one missing", {"TX_BAR_STORED", "TX_BAR_MISSING"}, "setup-missing"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ui->done();
        BarItem deploy = makeItem("deploy", JSONValue::object({{"type", "envValue"}, {"name", "OTHER"}}));
        deploy.buttonId = "deployer.deploy";
        deploy.needsKeys = row.keys;
        ui->activate(deploy, std::nullopt, std::nullopt, false);
        ASSERT_TRUE(MainQueue::runUntil([&] { return ui->mode.get().kind == SessionUI::Mode::Kind::action; }, 20));
        EXPECT_EQ(ui->mode.get().action->item.id, row.opened);
    }
}
