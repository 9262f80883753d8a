#include "platform/Crypto.hpp"

#include <gtest/gtest.h>

#include "../support/SigningKey.hpp"

using namespace tarvish;

namespace {
std::string unhex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}
}  // namespace

TEST(Crypto, Sha256KnownAnswers) {
    EXPECT_EQ(Crypto::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Crypto::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Crypto::sha256("abc").size(), 32u);
}

TEST(Crypto, Base64IsStrict) {
    struct Row {
        const char* name;
        std::string text;
        std::optional<std::string> bytes;
    } rows[] = {
        {"empty", "", std::string()},
        {"two pads", "YQ==", std::string("a")},
        {"one pad", "YWI=", std::string("ab")},
        {"no pad", "YWJj", std::string("abc")},
        {"binary", "/+8A", std::string("\xff\xef\x00", 3)},
        {"missing padding", "YQ", std::nullopt},
        {"trailing line break", "YWJj\n", std::nullopt},
        {"inner blank", "YW Jj", std::nullopt},
        {"url alphabet", "_-8A", std::nullopt},
        {"pad in the middle", "YQ==YWJj", std::nullopt},
        {"char after pad", "YQ=a", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Crypto::base64Decode(row.text), row.bytes);
        if (row.bytes) {
            EXPECT_EQ(Crypto::base64Encode(*row.bytes), row.text);
        }
    }
}

TEST(Crypto, Ed25519Rfc8032FirstVector) {
    std::string pub = unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    std::string sig = unhex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(Crypto::isEd25519PublicKey(pub));
    EXPECT_TRUE(Crypto::ed25519Verify(pub, sig, ""));
    EXPECT_FALSE(Crypto::ed25519Verify(pub, sig, "x"));
    std::string flipped = sig;
    flipped[10] ^= 1;
    EXPECT_FALSE(Crypto::ed25519Verify(pub, flipped, ""));
    EXPECT_FALSE(Crypto::ed25519Verify(pub, sig.substr(0, 63), ""));
    EXPECT_FALSE(Crypto::isEd25519PublicKey(pub.substr(0, 31)));
}

TEST(Crypto, VerifiesWhatATestKeySigned) {
    test::SigningKey key, other;
    std::string message = "{\"version\":\"1.0\"}";
    std::string sig = key.sign(message);
    EXPECT_TRUE(Crypto::ed25519Verify(key.publicRaw(), sig, message));
    EXPECT_FALSE(Crypto::ed25519Verify(other.publicRaw(), sig, message));
    EXPECT_EQ(Crypto::base64Decode(key.publicB64())->size(), 32u);
    EXPECT_EQ(key.publicB64().size(), 44u);
}

// Test case 16 of the published GCM test vectors (AES-256, 96-bit nonce, additional data), opened from its
// combined form; then our own seals: a fresh nonce each time, and any change refused.
TEST(Crypto, AesGcmOpensTheKnownAnswerAndRefusesChanges) {
    const std::string key = unhex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const std::string aad = unhex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const std::string plain = unhex(
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
    const std::string sealed = unhex("cafebabefacedbaddecaf888") +
                               unhex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662") +
                               unhex("76fc6ece0f4e1768cddf8853bb2d551b");
    EXPECT_EQ(Crypto::gcmOpen(key, sealed, aad), plain);

    auto a = Crypto::gcmSeal(key, "a key", "chatgpt");
    auto b = Crypto::gcmSeal(key, "a key", "chatgpt");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 12u + 5u + 16u);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(Crypto::gcmOpen(key, *a, "chatgpt"), std::optional<std::string>("a key"));
    EXPECT_EQ(Crypto::gcmOpen(key, *Crypto::gcmSeal(key, "", ""), ""), std::optional<std::string>(""));

    struct Row {
        const char* name;
        std::string key, box, aad;
    } refused[] = {
        {"another provider", key, *a, "grok"},
        {"another key", std::string(32, 'k'), *a, "chatgpt"},
        {"a flipped byte", key, std::string(*a).replace(14, 1, 1, static_cast<char>((*a)[14] ^ 1)), "chatgpt"},
        {"27 bytes", key, a->substr(0, 27), "chatgpt"},
        {"a short key", key.substr(0, 31), *a, "chatgpt"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Crypto::gcmOpen(row.key, row.box, row.aad), std::nullopt);
    }
    EXPECT_EQ(Crypto::gcmSeal(key.substr(1), "x", ""), std::nullopt);
    EXPECT_NE(Crypto::randomBytes(32), Crypto::randomBytes(32));
}
