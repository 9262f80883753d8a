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

// RFC 8439 section 2.8.2 (sealing) and appendix A.5 (opening), each with its additional data.
TEST(Crypto, ChaChaPolyKnownAnswers) {
    std::string key;
    for (int b = 0x80; b < 0xa0; ++b) key += static_cast<char>(b);
    const std::string nonce = unhex("070000004041424344454647");
    const std::string aad = unhex("50515253c0c1c2c3c4c5c6c7");
    const std::string plain =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.";
    const std::string sealed = unhex(
        "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e060b"
        "2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586"
        "cec64b6116"
        "1ae10b594f09e26a7e902ecbd0600691");
    EXPECT_EQ(Crypto::chachaSealWithNonce(key, nonce, plain, aad), sealed);
    EXPECT_EQ(Crypto::chachaOpen(key, nonce + sealed, aad), plain);

    const std::string key5 = unhex("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0");
    const std::string box5 = unhex(
        "000000000102030405060708"
        "64a0861575861af460f062c79be643bd5e805cfd345cf389f108670ac76c8cb24c6cfc18755d43eea09ee94e382d26b0bdb7b73c321b01"
        "00d4f03b7f355894cf332f830e710b97ce98c8a84abd0b948114ad176e008d33bd60f982b1ff37c8559797a06ef4f0ef61c186324e2b35"
        "06383606907b6a7c02b0f9f6157b53c867e4b9166c767b804d46a59b5216cde7a4e99040c5a40433225ee282a1b0a06c523eaf4534d7f8"
        "3fa1155b0047718cbc546a0d072b04b3564eea1b422273f548271a0bb2316053fa76991955ebd63159434ecebb4e466dae5a1073a67276"
        "27097a1049e617d91d361094fa68f0ff77987130305beaba2eda04df997b714d6c6f2c29a6ad5cb4022b02709b"
        "eead9d67890cbb22392336fea1851f38");
    auto opened = Crypto::chachaOpen(key5, box5, unhex("f33388860000000000004e91"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size(), 265u);
    EXPECT_EQ(opened->substr(0, 34), "Internet-Drafts are draft document");

    // Every changed byte, another key or other additional data refuses the box.
    for (size_t i : {size_t(0), size_t(12), box5.size() - 1}) {
        std::string changed = box5;
        changed[i] ^= 1;
        EXPECT_EQ(Crypto::chachaOpen(key5, changed, unhex("f33388860000000000004e91")), std::nullopt) << i;
    }
    EXPECT_EQ(Crypto::chachaOpen(key5, box5, ""), std::nullopt);
    EXPECT_EQ(Crypto::chachaOpen(key, box5, unhex("f33388860000000000004e91")), std::nullopt);
    EXPECT_EQ(Crypto::chachaOpen(key5, box5.substr(0, 27), ""), std::nullopt);

    // Fresh nonces: two seals of one text differ and both open.
    auto a = Crypto::chachaSeal(key, "hello");
    auto b = Crypto::chachaSeal(key, "hello");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->substr(0, 12), b->substr(0, 12));
    EXPECT_EQ(a->size(), 12u + 5u + 16u);
    EXPECT_EQ(Crypto::chachaOpen(key, *a), std::optional<std::string>("hello"));
    EXPECT_EQ(Crypto::chachaOpen(key, *b), std::optional<std::string>("hello"));
    EXPECT_EQ(Crypto::chachaSeal(key.substr(1), "x"), std::nullopt);
}

// RFC 4648 section 10 in the url alphabet, without padding; decoding also takes padded text
// and the standard alphabet, strictly otherwise.
TEST(Crypto, Base64UrlVectors) {
    struct Row {
        std::string bytes;
        std::string text;
    } rows[] = {{"", ""},         {"f", "Zg"},         {"fo", "Zm8"},          {"foo", "Zm9v"},
                {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Crypto::base64urlEncode(row.bytes), row.text);
        EXPECT_EQ(Crypto::base64urlDecode(row.text), row.bytes);
    }
    EXPECT_EQ(Crypto::base64urlDecode("+/8="), std::string("\xfb\xff"));
    EXPECT_EQ(Crypto::base64urlDecode("Zg=="), std::string("f"));
    for (const char* bad : {"Zm9v Yg", "Zm9v\nYg", "Zm9v*", "Z", "Zg=a"}) EXPECT_EQ(Crypto::base64urlDecode(bad), std::nullopt) << bad;
}
