#include "phone/PhoneFrames.hpp"

#include <gtest/gtest.h>

#include <map>

#include "platform/Crypto.hpp"
#include "platform/Defaults.hpp"
#include "../TestSupport.hpp"
#include "MemoryKeyStore.hpp"

using namespace tarvish;
using tarvish::test::MemoryStore;

namespace {

std::string keyOf(char fill) { return std::string(32, fill); }

}  // namespace

TEST(PhoneFrames, LinkKeyTable) {
    const std::string stored = Crypto::base64urlEncode(keyOf('k'));
    struct Row {
        const char* name;
        std::optional<std::string> stored;  // the text in the store before the read
        std::optional<std::string> legacy;  // the defaults' old text
        bool unreadable, refuseWrites;
        LinkKey::State state;
        bool sameKey;        // the key read is the 'k' key
        bool legacyMoved;
        int writes;
        std::optional<std::string> storedAfter;  // nullopt: a new 43-character key
    } rows[] = {
        {"stored key", stored, std::nullopt, false, false, LinkKey::State::key, true, false, 0, stored},
        {"padded 44 characters", stored + "=", std::nullopt, false, false, LinkKey::State::key, true, false, 0, stored + "="},
        {"standard alphabet", Crypto::base64Encode(keyOf('k')), std::nullopt, false, false, LinkKey::State::key, true, false, 0,
         Crypto::base64Encode(keyOf('k'))},
        {"absent: a new key", std::nullopt, std::nullopt, false, false, LinkKey::State::key, false, false, 1, std::nullopt},
        {"31 bytes: replaced", Crypto::base64urlEncode(std::string(31, 'k')), std::nullopt, false, false,
         LinkKey::State::key, false, false, 1, std::nullopt},
        {"33 bytes: replaced", Crypto::base64urlEncode(std::string(33, 'k')), std::nullopt, false, false,
         LinkKey::State::key, false, false, 1, std::nullopt},
        {"not base64: replaced", std::string("not a key!"), std::nullopt, false, false, LinkKey::State::key, false, false, 1,
         std::nullopt},
        {"legacy moved", std::nullopt, stored, false, false, LinkKey::State::key, true, true, 1, stored},
        {"legacy ignored beside a stored key", stored, Crypto::base64urlEncode(keyOf('x')), false, false,
         LinkKey::State::key, true, false, 0, stored},
        {"unreadable: nothing made", stored, std::nullopt, true, false, LinkKey::State::unavailable, false, false, 0, stored},
        {"unreadable with legacy: nothing made", std::nullopt, stored, true, false, LinkKey::State::unavailable, false,
         false, 0, std::nullopt},
        {"absent, store refuses: unavailable", std::nullopt, std::nullopt, false, true, LinkKey::State::unavailable,
         false, false, 1, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto store = std::make_shared<MemoryStore>();
        if (row.stored) store->items["link"] = *row.stored;
        store->unreadable = row.unreadable;
        store->refuseWrites = row.refuseWrites;
        LinkKey key(store);
        auto loaded = key.load(row.legacy);
        EXPECT_EQ(loaded.state, row.state);
        EXPECT_EQ(key.state(), row.state);
        EXPECT_EQ(loaded.legacyMoved, row.legacyMoved);
        EXPECT_EQ(store->writes, row.writes);
        if (row.state == LinkKey::State::key) {
            ASSERT_TRUE(key.bytes());
            EXPECT_EQ(key.bytes()->size(), 32u);
            EXPECT_EQ(*key.bytes() == keyOf('k'), row.sameKey);
            // What the store holds is what is used.
            EXPECT_EQ(Crypto::base64urlDecode(store->items["link"]), key.bytes());
        } else {
            EXPECT_EQ(key.bytes(), std::nullopt);
        }
        if (row.storedAfter) {
            EXPECT_EQ(store->items["link"], *row.storedAfter);
        } else if (row.state == LinkKey::State::key) {
            EXPECT_EQ(store->items["link"].size(), 43u);
        } else {
            EXPECT_EQ(store->items.count("link") ? store->items["link"] : "", row.unreadable && row.stored ? *row.stored : "");
        }
        // A loaded key is kept: a second read does not touch the store. An unavailable one is
        // read again (the keyring may have been unlocked since).
        int before = store->writes;
        store->unreadable = false;
        store->refuseWrites = false;
        key.load();
        EXPECT_EQ(store->writes, before + (row.state == LinkKey::State::key || row.stored ? 0 : 1));
        EXPECT_EQ(key.state(), LinkKey::State::key);
    }
}

TEST(PhoneFrames, ForgettingMakesANewKeyAtTheNextLoad) {
    auto store = std::make_shared<MemoryStore>();
    LinkKey key(store);
    key.load();
    auto first = key.bytes();
    ASSERT_TRUE(first);
    auto frame = PhoneFrames::seal(*first, JSONValue::object({{"t", "hello"}}));
    ASSERT_TRUE(frame);
    key.forget();
    EXPECT_EQ(store->items.count("link"), 0u);
    EXPECT_EQ(key.state(), LinkKey::State::unknown);
    EXPECT_EQ(key.bytes(), std::nullopt);
    key.load();
    ASSERT_TRUE(key.bytes());
    EXPECT_NE(*key.bytes(), *first);
    EXPECT_EQ(PhoneFrames::open(*key.bytes(), *frame), std::nullopt);  // sealed under the removed key
    EXPECT_NE(PhoneFrames::relayBox(*key.bytes()), PhoneFrames::relayBox(*first));
}

TEST(PhoneFrames, FramesOpenOnlyWhole) {
    const std::string key = keyOf('k');
    const JSONValue message = JSONValue::object({{"t", "send"}, {"text", "ls -la ü"}, {"cid", "c1"}});
    std::string nonceA, nonceB;
    auto a = PhoneFrames::seal(key, message, &nonceA);
    auto b = PhoneFrames::seal(key, message, &nonceB);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_NE(nonceA, nonceB);
    EXPECT_EQ(a->find_first_of("+/="), std::string::npos);
    for (const auto* frame : {&*a, &*b}) {
        auto opened = PhoneFrames::open(key, *frame);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->message, message);
    }
    EXPECT_EQ(PhoneFrames::open(key, *a)->nonce, nonceA);

    auto sealRaw = [&](const std::string& plain) { return Crypto::base64urlEncode(*Crypto::chachaSeal(key, plain)); };
    std::string flipped = *Crypto::base64urlDecode(*a);
    flipped[20] ^= 1;
    std::string shortBox = Crypto::base64urlEncode(std::string(27, 'x'));
    struct Row {
        const char* name;
        std::string frame;
    } rows[] = {
        {"blank inside", a->substr(0, 10) + " " + a->substr(10)},
        {"line break at the end", *a + "\n"},
        {"27 bytes", shortBox},
        {"changed byte", Crypto::base64urlEncode(flipped)},
        {"another key", *PhoneFrames::seal(keyOf('x'), message)},
        {"not JSON", sealRaw("hello")},
        {"array", sealRaw("[1,2]")},
        {"string", sealRaw("\"t\"")},
        {"empty", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(PhoneFrames::open(key, row.frame), std::nullopt) << row.name;
    // The standard alphabet with padding opens as well.
    std::string standard = Crypto::base64Encode(*Crypto::base64urlDecode(*a));
    EXPECT_TRUE(PhoneFrames::open(key, standard));
    // No key, no frame.
    EXPECT_EQ(PhoneFrames::seal("short", message), std::nullopt);
    EXPECT_EQ(PhoneFrames::open("", *a), std::nullopt);
}

TEST(PhoneFrames, ReplaysAreRefusedWithinTheWindow) {
    ReplayGuard guard(3);
    EXPECT_TRUE(guard.fresh("n1"));
    EXPECT_FALSE(guard.fresh("n1"));
    EXPECT_TRUE(guard.fresh("n2"));
    EXPECT_TRUE(guard.fresh("n3"));
    EXPECT_TRUE(guard.fresh("n4"));  // n1 leaves the window
    EXPECT_EQ(guard.size(), 3u);
    EXPECT_FALSE(guard.fresh("n4"));
    EXPECT_FALSE(guard.fresh("n2"));
    EXPECT_TRUE(guard.fresh("n1"));
    guard.clear();
    EXPECT_TRUE(guard.fresh("n4"));
    EXPECT_EQ(ReplayGuard().size(), 0u);
}

TEST(PhoneFrames, PairingLinkAndMailbox) {
    const std::string key = keyOf('k');
    const std::string k = Crypto::base64urlEncode(key);
    struct Row {
        std::string name, encoded;
    } rows[] = {
        {"Tom & Jerry", "Tom%20%26%20Jerry"},
        {"Ann's Laptop", "Ann%27s%20Laptop"},
        {"a+b=c?d/e#f", "a%2Bb%3Dc%3Fd%2Fe%23f"},
        {"Zoë", "Zo%C3%AB"},
        {"host-1.lan_x~", "host-1.lan_x~"},
        {"", "Mac"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PhoneFrames::pairingURL("0123456789abcdef", key, row.name),
                  "tarvish://pair?host=0123456789abcdef&k=" + k + "&n=" + row.encoded)
            << row.name;
    // SHA-256 of "tarvish-relay" and the key bytes (hashlib.sha256(b"tarvish-relay" + b"k" * 32)).
    EXPECT_EQ(PhoneFrames::relayBox(key), "7ccc2fd2b330d823f5558e6fbc025606f7c764e56fbbbc9ea9816705e9ea8275");
    EXPECT_EQ(PhoneFrames::relayBox(key).size(), 64u);
    EXPECT_FALSE(PhoneFrames::computerName().empty());
}

TEST(PhoneFrames, HostIdIsMadeOnceAndKept) {
    test::TempDir dir;
    Defaults defaults(dir / "defaults.json");
    std::string id = PhoneFrames::hostId(defaults);
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(PhoneFrames::hostId(defaults), id);
    defaults.set("phoneHostId", JSONValue(""));
    std::string other = PhoneFrames::hostId(defaults);
    EXPECT_EQ(other.size(), 16u);
    EXPECT_NE(other, id);
    defaults.set("phoneHostId", JSONValue("my-own-name"));
    EXPECT_EQ(PhoneFrames::hostId(defaults), "my-own-name");
}
