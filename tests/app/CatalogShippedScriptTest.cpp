// The catalog store linked to a real central state (app/CatalogStoreHost) over the shipped core
// script: a signed catalog from a local server reaches the script and the state publishes its
// version.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../TestSupport.hpp"
#include "../support/SigningKey.hpp"
#include "../support/TestServer.hpp"
#include "app/AppState.hpp"
#include "app/CatalogStoreHost.hpp"
#include "core/CatalogStore.hpp"
#include "core/CoreEngine.hpp"
#include "core/Settings.hpp"
#include "platform/Crypto.hpp"
#include "platform/MainQueue.hpp"

using namespace tarvish;

// Serves a signed envelope from a local server and follows it through one refresh: the store
// fetches it, hands the catalog to the script through the host, and the state publishes the new
// version and tools. The signing key is made for the test and passed through the environment
// before the state is created. The server address must be in the settings before the refresh
// starts.
TEST(CatalogShippedScript, ASignedCatalogReachesTheScriptThroughTheState) {
    test::SigningKey key;
    ::setenv("TARVISH_DEBUG", "1", 1);
    ::setenv("TARVISH_CATALOG_PUBKEY", key.publicB64().c_str(), 1);
    auto app = AppState::create();
    app->services = AppState::Services::inert();
    app->boot();
    ASSERT_TRUE(app->engine().loaded());

    // The hash and the signature cover these exact bytes, so the catalog travels as a string
    // member; nesting it as an object could change its text.
    std::string catalog =
        R"({"version":"2.0","min_app":"0.1","tools":[{"id":"jq","name":"jq","color":"#333333","pill":"jq"}]})";
    JSONValue envelope = JSONValue::object({{"schema", CatalogStore::envelopeSchema},
                                            {"version", "2.0"},
                                            {"min_app", "0.1"},
                                            {"catalog_json", catalog},
                                            {"sha256", Crypto::sha256Hex(catalog)},
                                            {"signature", key.signB64(catalog)}});
    test::TestServer server;
    server.route("/api/catalog", {200, envelope.json()});
    app->settings().put("catalogURL", server.base());

    test::TempDir dir;
    CatalogStore store(catalogStoreHost(app));
    store.cacheFile = dir / "envelope.json";
    bool ended = false;
    // A starting value that differs from nullopt, which is how the store reports success; without
    // it the check below could not tell success from an untouched variable.
    std::optional<std::string> outcome = "(none)";
    store.refreshed.connect([&](std::optional<std::string> o) {
        outcome = o;
        ended = true;
    });
    store.refresh();
    // The result arrives by signal, so the main queue has to be turned until the handler has run.
    ASSERT_TRUE(MainQueue::runUntil([&] { return ended; }, 10));
    EXPECT_EQ(outcome, std::nullopt);
    EXPECT_EQ(app->engine().catalogVersion(), "2.0");
    EXPECT_EQ(app->catalogVersion.get(), "2.0");
    ASSERT_EQ(app->tools.get().size(), 1u) << "the state re-read the tool catalogue";
    EXPECT_EQ(test::readFile(store.cacheFile), envelope.json());
    ::unsetenv("TARVISH_DEBUG");
    ::unsetenv("TARVISH_CATALOG_PUBKEY");
}
