/*
 * Checks how signed catalogs are fetched, verified, handed to the script and cached. Signed builds
 * an envelope with a test key, a local server or the cache file delivers it, and the store passes
 * it through FakeHost, which plays the script and records each accepted change. A catalog gets
 * through only if its hash, signature and required app version hold and it is newer than the one
 * held. A refresh ends through a signal on the main queue, so the fixture waits for that signal,
 * while loading from the cache is finished when the call returns.
 */
#include "core/CatalogStore.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../TestSupport.hpp"
#include "../support/SigningKey.hpp"
#include "../support/TestServer.hpp"
#include "core/CardPhotos.hpp"
#include "platform/Crypto.hpp"
#include "platform/MainQueue.hpp"

using namespace tarvish;

namespace {

// The core script and the central state as the store sees them.
struct FakeHost {
    // The version the script holds. Empty means it has no catalog yet, and the version comparison
    // treats that like zero.
    std::string version;
    bool takes = true;
    JSONValue config = JSONValue::object();
    std::vector<std::string> serviceURLs;
    std::vector<std::string> loaded;
    // Pairs of version and source, the source being "remote" after a fetch or "cache" after
    // loading the file.
    std::vector<std::pair<std::string, std::string>> changes;

    // The functions are matched to Host's members by position. They hold a pointer to this object,
    // which therefore must outlive the store and must not be moved.
    CatalogStore::Host host() {
        return {[this] { return version; },
                [this](const std::string& json) {
                    loaded.push_back(json);
                    // Taking a catalog raises the held version, so offering the same one again is
                    // "not newer". A refusal leaves the version as it was.
                    if (takes) version = JSONValue::parse(json)->stringOr("version");
                    return takes;
                },
                [this] { return serviceURLs; },
                [this] { return config; },
                [this](const std::string& v, const std::string& source) { changes.emplace_back(v, source); }};
    }
};

// An envelope signed by `key`, with a catalog of the given version and min_app.
struct Signed {
    JSONValue envelope;
    std::string catalog;

    // The hash and signature cover the catalog text alone, not the envelope around it. The version
    // and min_app therefore stand twice, once in the signed text and once outside it, and the two
    // must agree.
    Signed(const test::SigningKey& key, const std::string& version, const std::string& minApp = "0.1") {
        catalog = JSONValue::object({{"version", version}, {"min_app", minApp}, {"tools", JSONValue::array({})}}).json();
        envelope = JSONValue::object({{"schema", CatalogStore::envelopeSchema},
                                      {"version", version},
                                      {"min_app", minApp},
                                      {"channel", "stable"},
                                      {"catalog_json", catalog},
                                      {"sha256", Crypto::sha256Hex(catalog)},
                                      {"signature", key.signB64(catalog)},
                                      {"key_id", key.keyId()}});
    }
    // Replaces one envelope member without renewing the hash or signature, which is how the tests
    // make forged or damaged envelopes. It returns the object itself, so calls can be chained.
    Signed& set(const std::string& k, JSONValue v) {
        envelope = envelope.with(k, std::move(v));
        return *this;
    }
    // The same catalog text with its members in another order and spaced out: what the cache
    // keeps is this body byte for byte, never a re-encoding.
    std::string body() const { return "{ \n" + envelope.json().substr(1); }
    // Dereferences the result unchecked, so it suits only envelopes that still decode, however
    // wrong their contents.
    CatalogStore::Envelope decoded() const { return *CatalogStore::Envelope::decode(envelope); }
};

class CatalogStoreTest : public ::testing::Test {
protected:
    // The two environment variables make the store accept the test key as the publisher's key;
    // without them each envelope made here would be refused.
    void SetUp() override {
        ::setenv("TARVISH_DEBUG", "1", 1);
        ::setenv("TARVISH_CATALOG_PUBKEY", key.publicB64().c_str(), 1);
        store = std::make_unique<CatalogStore>(fake.host());
        store->cacheFile = dir / "catalog/envelope.json";
        // The version that min_app is measured against: 1.2.0 is met, 1.2.1 and 1.3 are not.
        store->appVersion = "1.2";
        // Every server here answers at once; the limit only has to outlast a busy machine.
        store->fetchTimeout = 30;
        // An empty outcome means a catalog was applied; otherwise the text says why none was.
        store->refreshed.connect([this](std::optional<std::string> outcome) {
            outcome_ = std::move(outcome);
            ended_ = true;
        });
    }
    // The environment belongs to the whole process, so the test key must not stay behind for other
    // tests.
    void TearDown() override {
        ::unsetenv("TARVISH_DEBUG");
        ::unsetenv("TARVISH_CATALOG_PUBKEY");
    }

    std::optional<std::string> refresh() {
        // Cleared before the start; otherwise the flag left by an earlier refresh would end the
        // wait at once.
        ended_ = false;
        store->refresh();
        // 90 s outlasts two bases that each use up the 30 s limit. EXPECT is needed because ASSERT
        // cannot be used in a function that returns a value.
        EXPECT_TRUE(MainQueue::runUntil([&] { return ended_; }, 90));
        return outcome_;
    }

    test::SigningKey key;
    test::TempDir dir;
    // Declared before store, so it is destroyed after the object that calls into it.
    FakeHost fake;
    std::unique_ptr<CatalogStore> store;
    bool ended_ = false;
    std::optional<std::string> outcome_;
};

}  // namespace

TEST(CatalogVersion, Newer) {
    // Parts compare as numbers: 1.10 beats 1.9 because 10 is more than 9. Missing parts count as
    // zero, so 2 equals 2.0, and 0.1 is newer than an empty version while 0.0 is not. A number too
    // large to hold does not count as large, so the row of twenty nines is not newer than 1.
    struct Row {
        const char* a;
        const char* b;
        bool newer;
    } rows[] = {
        {"1.10", "1.9", true}, {"2", "2.0", false},   {"2.0.1", "2", true},    {"0.1", "", true},
        {"0.0", "", false},    {"1.2.0", "1.2", false}, {"1.2.1", "1.2", true}, {"1..3", "1.3", false},
        {"+2", "1", true},     {"-1", "0", false},    {"x.5", "0.4", true},    {"99999999999999999999", "1", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        EXPECT_EQ(CatalogStore::newer(row.a, row.b), row.newer);
    }
}

TEST_F(CatalogStoreTest, VerifyGivesEveryReason) {
    test::SigningKey other;
    // One added space changes the text but not the stated hash. The signature no longer fits
    // either, yet the reason is the hash, which shows that the hash is checked first.
    auto tampered = Signed(key, "1.0");
    tampered.set("catalog_json", tampered.catalog + " ");
    auto resigned = Signed(key, "1.0");
    std::string changedCatalog = R"({"version":"1.0","min_app":"0.1","tools":["x"]})";
    // The hash now fits the changed text, so the old signature is what gives it away.
    resigned.set("catalog_json", changedCatalog).set("sha256", Crypto::sha256Hex(changedCatalog));
    // Hash and signature are renewed here and in the next two cases, so these envelopes are
    // authentic and can only fail on what the catalog text says.
    auto numberVersion = Signed(key, "1.0");
    std::string numberCatalog = R"({"version":1.0,"min_app":"0.1"})";
    numberVersion.set("catalog_json", numberCatalog)
        .set("sha256", Crypto::sha256Hex(numberCatalog))
        .set("signature", key.signB64(numberCatalog));
    auto noMinApp = Signed(key, "1.0");
    // The envelope still names a min_app, but the signed text does not, so the outer value has
    // nothing to confirm it.
    std::string noMinAppCatalog = R"({"version":"1.0"})";
    noMinApp.set("catalog_json", noMinAppCatalog)
        .set("sha256", Crypto::sha256Hex(noMinAppCatalog))
        .set("signature", key.signB64(noMinAppCatalog));
    auto notJson = Signed(key, "1.0");
    notJson.set("catalog_json", "not json").set("sha256", Crypto::sha256Hex("not json")).set("signature", key.signB64("not json"));

    // Each row pairs an envelope and a key with the expected reason; an empty reason means
    // accepted. Rows that set key_id to null skip the comparison of key ids, so a foreign key has
    // to be caught by the signature itself. Base64 is read strictly: a trailing line break spoils
    // both a key and a signature.
    struct Row {
        const char* name;
        Signed envelope;
        std::string publicKey;
        std::optional<std::string> reason;
    } rows[] = {
        {"valid", Signed(key, "1.0"), key.publicB64(), std::nullopt},
        {"no key id", Signed(key, "1.0").set("key_id", nullptr), key.publicB64(), std::nullopt},
        {"key id upper case", Signed(key, "1.0").set("key_id", [&] {
             // Key ids are compared without regard to case, and so are the hashes in the next row.
             std::string id = key.keyId();
             for (char& c : id) c = static_cast<char>(toupper(c));
             return id;
         }()), key.publicB64(), std::nullopt},
        {"sha256 upper case", Signed(key, "1.0").set("sha256", [&] {
             // A second envelope built from the same arguments has the same catalog text and so
             // the same hash.
             std::string h = Crypto::sha256Hex(Signed(key, "1.0").catalog);
             for (char& c : h) c = static_cast<char>(toupper(c));
             return h;
         }()), key.publicB64(), std::nullopt},
        {"min_app equal in other form", Signed(key, "1.0", "1.2.0"), key.publicB64(), std::nullopt},
        {"schema", Signed(key, "1.0").set("schema", "tarvish.catalog-envelope/2"), key.publicB64(), "unknown envelope schema"},
        {"empty key", Signed(key, "1.0"), "", "no publisher key"},
        {"key not base64", Signed(key, "1.0"), key.publicB64() + "\n", "no publisher key"},
        {"key too short", Signed(key, "1.0"), Crypto::base64Encode(key.publicRaw().substr(0, 31)), "no publisher key"},
        {"other key id", Signed(key, "1.0").set("key_id", other.keyId()), key.publicB64(), "signed with a different key"},
        {"tampered", tampered, key.publicB64(), "sha256 mismatch"},
        {"hash redone, not signed", resigned, key.publicB64(), "bad signature"},
        {"signed by another key", Signed(other, "1.0").set("key_id", nullptr), key.publicB64(), "bad signature"},
        {"signature line break", Signed(key, "1.0").set("signature", key.signB64(Signed(key, "1.0").catalog) + "\n"),
         key.publicB64(), "bad signature"},
        {"needs newer", Signed(key, "1.0", "1.2.1"), key.publicB64(), "needs a newer Tarvish (1.2.1)"},
        {"inner version a number", numberVersion, key.publicB64(), "envelope and catalog disagree"},
        {"inner min_app missing", noMinApp, key.publicB64(), "envelope and catalog disagree"},
        {"catalog not json", notJson, key.publicB64(), "envelope and catalog disagree"},
        {"versions differ", Signed(key, "1.0").set("version", "1.1"), key.publicB64(), "envelope and catalog disagree"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(store->verify(row.envelope.decoded(), row.publicKey), row.reason);
    }
}

TEST_F(CatalogStoreTest, EnvelopeDecoding) {
    auto good = Signed(key, "1.0");
    ASSERT_TRUE(CatalogStore::Envelope::decode(good.envelope));
    EXPECT_EQ(CatalogStore::Envelope::decode(good.envelope)->encode(), good.envelope);
    EXPECT_FALSE(CatalogStore::Envelope::decode(good.envelope.with("version", 1)));
    // key_id may be absent, but a value of the wrong type rejects the whole envelope instead of
    // counting as absent.
    EXPECT_FALSE(CatalogStore::Envelope::decode(good.envelope.with("key_id", 7)));
    EXPECT_FALSE(CatalogStore::Envelope::parse("garbage"));
    auto noChannel = Signed(key, "1.0").set("channel", nullptr).set("key_id", nullptr);
    // Absent optional members are left out, not written as null, and the keys come out in
    // alphabetical order. The catalog is wrapped in a JSONValue so that its quotes are escaped as
    // they are inside the envelope.
    EXPECT_EQ(CatalogStore::Envelope::decode(noChannel.envelope)->encode().json(),
              R"({"catalog_json":)" + JSONValue(noChannel.catalog).json() + R"(,"min_app":"0.1","schema":"tarvish.catalog-envelope/1","sha256":")" +
                  Crypto::sha256Hex(noChannel.catalog) + R"(","signature":")" + key.signB64(noChannel.catalog) +
                  R"(","version":"1.0"})");
}

TEST_F(CatalogStoreTest, PublisherKeyOverrideOnlyInDebug) {
    EXPECT_EQ(CatalogStore::publicKeyB64(), key.publicB64());
    ::setenv("TARVISH_DEBUG", "true", 1);
    // Only "1" turns debug mode on. With "true" the override is ignored and the built-in key is
    // returned.
    std::string builtIn = CatalogStore::publicKeyB64();
    EXPECT_NE(builtIn, key.publicB64());
    // A raw public key has 32 bytes; the 31 bytes tried in the verify test are refused.
    EXPECT_EQ(Crypto::base64Decode(builtIn)->size(), 32u);
    ::setenv("TARVISH_DEBUG", "1", 1);
    ::setenv("TARVISH_CATALOG_PUBKEY", "", 1);
    // Debug mode is on again, but an empty override counts as none.
    EXPECT_EQ(CatalogStore::publicKeyB64(), builtIn);
}

TEST_F(CatalogStoreTest, FetchedEnvelopeIsAppliedAndCachedAsSent) {
    test::TestServer server;
    Signed signedEnvelope(key, "1.1");
    server.route("/api/catalog", {200, signedEnvelope.body()});
    // The base has no path, so the store adds the endpoint itself. The channel asked for is beta
    // while the envelope says stable, and it is still accepted.
    fake.config = JSONValue::object({{"catalogURL", server.base()}, {"catalogChannel", "beta"}});
    EXPECT_EQ(refresh(), std::nullopt);
    EXPECT_EQ(fake.changes, (std::vector<std::pair<std::string, std::string>>{{"1.1", "remote"}}));
    // The sent body has a space and a line break after its first brace, so a cache that was
    // encoded anew would differ.
    EXPECT_EQ(test::readFile(store->cacheFile), signedEnvelope.body());
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].query, "channel=beta&app=1.2");
    EXPECT_EQ(server.seen()[0].headers.at("User-Agent"), "Tarvish/1.2");
    // The refresh also gives its bases to the shared card photos, which fetch their pictures from
    // the same servers.
    EXPECT_EQ(CardPhotos::shared().bases, std::vector<std::string>{server.base()});

    // Equal again: not newer, and the cache is left as it is.
    std::filesystem::last_write_time(store->cacheFile, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    // The file was dated back an hour, so even writing the same bytes again would change this time
    // and be noticed.
    auto stamp = std::filesystem::last_write_time(store->cacheFile);
    EXPECT_EQ(refresh(), "not newer");
    EXPECT_EQ(std::filesystem::last_write_time(store->cacheFile), stamp);
    EXPECT_EQ(fake.changes.size(), 1u);
}

TEST_F(CatalogStoreTest, RefusedEnvelopesNeverReachTheScriptOrTheCache) {
    test::SigningKey other;
    // Not an envelope at all, just a marker: any write to the cache would replace it.
    test::writeFile(store->cacheFile, "previous");
    // The held version decides two rows: 0.9 is older and 1.0 is equal, and both are "not newer".
    fake.version = "1.0";
    Signed tampered(key, "2.0");
    tampered.set("catalog_json", tampered.catalog + " ");
    struct Row {
        const char* name;
        std::string body;
        bool scriptTakes;
        std::string reason;
    } rows[] = {
        {"tampered", tampered.body(), true, "sha256 mismatch"},
        {"wrong key id", Signed(key, "2.0").set("key_id", other.keyId()).body(), true, "signed with a different key"},
        {"needs a newer version", Signed(key, "2.0", "1.3").body(), true, "needs a newer Tarvish (1.3)"},
        {"older", Signed(key, "0.9").body(), true, "not newer"},
        {"equal", Signed(key, "1.0").body(), true, "not newer"},
        {"script refuses", Signed(key, "2.0").body(), false, "engine refused catalog"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // New servers for each row, so the request counts start at zero.
        test::TestServer first, second;
        first.route("/api/catalog", {200, row.body});
        // The second server offers a valid 3.0 that would be applied if it were asked, so moving
        // on by mistake would show in the outcome, the cache and the changes.
        second.route("/api/catalog", {200, Signed(key, "3.0").body()});
        fake.serviceURLs = {first.base(), second.base()};
        fake.takes = row.scriptTakes;
        EXPECT_EQ(refresh(), row.reason);
        EXPECT_EQ(second.seen().size(), 0u) << "a 200 with an envelope ends the refresh";
        EXPECT_EQ(test::readFile(store->cacheFile), "previous");
        EXPECT_TRUE(fake.changes.empty());
        // Holds for the row where the script refuses as well, since a refused catalog does not
        // change the version.
        EXPECT_EQ(fake.version, "1.0");
    }
}

TEST_F(CatalogStoreTest, MovesToTheNextBaseOnlyWhenTheFirstHadNoEnvelope) {
    struct Row {
        const char* name;
        test::TestServer::Answer first;
        std::optional<std::string> outcome;
        // Also the expected number of changes, because the second server's 1.1 is applied whenever
        // it is asked.
        size_t secondAsked;
    } rows[] = {
        {"204 ends", {204, ""}, "nothing new", 0},
        {"500 moves on", {500, "oops"}, std::nullopt, 1},
        {"garbage moves on", {200, "<html>"}, std::nullopt, 1},
        {"envelope missing a key moves on", {200, R"({"schema":"tarvish.catalog-envelope/1"})"}, std::nullopt, 1},
        {"slow moves on", {200, Signed(key, "5.0").body(), "application/json", 120}, std::nullopt, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An earlier row may have left 1.1 here, and the same catalog would then be "not newer".
        fake.version = "";
        fake.changes.clear();
        test::TestServer first, second;
        first.route("/api/catalog", row.first);
        second.route("/api/catalog", {200, Signed(key, "1.1").body()});
        // The second base already ends in the endpoint: it is asked unchanged.
        fake.serviceURLs = {first.base(), second.base() + "/api/catalog"};
        // A slow server is given up well before it answers; the others answer at once, however
        // busy the machine.
        store->fetchTimeout = row.first.delaySeconds > 0 ? 5 : 30;
        // For the slow row the first server would answer after 120 s, but the 5 s limit gives it
        // up, so the outcome comes from the second server well within the 90 s wait.
        EXPECT_EQ(refresh(), row.outcome);
        EXPECT_EQ(second.count("/api/catalog"), row.secondAsked);
        EXPECT_EQ(fake.changes.size(), row.secondAsked);
    }
}

TEST_F(CatalogStoreTest, BaseChoice) {
    // An empty catalogURL still replaces every other base, so nothing is fetched.
    test::TestServer server;
    server.route("/api/catalog", {200, Signed(key, "1.1").body()});
    fake.serviceURLs = {server.base()};
    fake.config = JSONValue::object({{"catalogURL", ""}});
    // The server in the script's list would have answered, so the empty request list below shows
    // that the list was passed over.
    EXPECT_EQ(refresh(), "no catalog");
    EXPECT_TRUE(server.seen().empty());
    // Without a configured base the script's list is used.
    fake.config = JSONValue::object();
    EXPECT_EQ(refresh(), std::nullopt);
    EXPECT_EQ(server.seen().size(), 1u);
    // With neither, the built-in bases.
    fake.serviceURLs.clear();
    // Only the number of built-in bases is checked; a refresh at this point would go out to them.
    EXPECT_EQ(CatalogStore::builtInBases().size(), 2u);
}

TEST_F(CatalogStoreTest, LoadCachedTakesOnlyAValidNewerEnvelope) {
    // held is the version the script has before loading. The file must be both valid and newer
    // than that to be applied.
    struct Row {
        const char* name;
        std::string file;
        std::string held;
        bool applied;
    } rows[] = {
        {"0.1 over none", Signed(key, "0.1").body(), "", true},
        {"0.0 over none", Signed(key, "0.0").body(), "", false},
        {"older than held", Signed(key, "1.0").body(), "1.5", false},
        {"not signed by the key", [&] {
             // With key_id removed the key ids cannot be compared, so the signature check has to
             // refuse this one.
             test::SigningKey other;
             return Signed(other, "2.0").set("key_id", nullptr).body();
         }(), "", false},
        {"garbage", "{", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::writeFile(store->cacheFile, row.file);
        // Set anew for each row, since a catalog applied by an earlier row changes it.
        fake.version = row.held;
        fake.changes.clear();
        // No loop is turned afterwards: the change is reported before the call returns.
        store->loadCached();
        EXPECT_EQ(fake.changes.size(), row.applied ? 1u : 0u);
        if (row.applied) {
            EXPECT_EQ(fake.changes[0].second, "cache");
        }
        // Loading never rewrites or deletes the file, not even when it is refused or is garbage.
        EXPECT_EQ(test::readFile(store->cacheFile), row.file);
    }
    std::filesystem::remove(store->cacheFile);
    // There is no result to compare; the call only has to return without throwing.
    store->loadCached();  // a missing file is silent
}
