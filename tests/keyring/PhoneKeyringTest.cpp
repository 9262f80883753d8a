// The phone link key on a real Secret Service (scripts/with-keyring: gnome-keyring on a private
// session bus, a fresh unlocked login keyring of its own). The last test locks that keyring for
// good, so this file runs as a ctest entry of its own.
#include <gtest/gtest.h>

#include <filesystem>

#include "guests/SecretServiceStore.hpp"
#include "phone/PhoneFrames.hpp"
#include "platform/Crypto.hpp"
#include "platform/Paths.hpp"
#include "../TestSupport.hpp"
#include "KeyringSupport.hpp"

using namespace tarvish;
namespace fs = std::filesystem;

namespace {

// Whether `needle` occurs in any file under `root`.
bool foundUnder(const std::string& root, const std::string& needle) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file() && test::readFile(it->path().string()).find(needle) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

TEST(PhoneKeyring, TheKeyIsMadeOnceAndKeptInTheKeyring) {
    SecretServiceStore keyring(LinkKey::service);
    keyring.erase(LinkKey::account);
    LinkKey first(linkKeyStore());
    ASSERT_EQ(first.load().state, LinkKey::State::key);
    auto bytes = first.bytes();
    ASSERT_TRUE(bytes);
    KeyRead stored = keyring.read(LinkKey::account);
    ASSERT_TRUE(stored.isKey());
    EXPECT_EQ(stored.key, Crypto::base64urlEncode(*bytes));

    // Another run reads the same key; nothing of it lands in the data folder.
    LinkKey second(linkKeyStore());
    ASSERT_EQ(second.load().state, LinkKey::State::key);
    EXPECT_EQ(second.bytes(), bytes);
    EXPECT_FALSE(foundUnder(Paths::tarvishDir(), stored.key));
    EXPECT_FALSE(foundUnder(Paths::tarvishDir(), Crypto::hex(*bytes)));
    EXPECT_FALSE(foundUnder(Paths::tarvishDir(), stored.key.substr(15, 12)));

    second.forget();
    EXPECT_EQ(keyring.read(LinkKey::account), KeyRead::none());
    ASSERT_EQ(second.load().state, LinkKey::State::key);
    EXPECT_NE(second.bytes(), bytes);
}

// A locked keyring holds the key out of reach: nothing is made, the stored one is kept.
TEST(PhoneKeyring, ALockedKeyringMakesNoKey) {
    SecretServiceStore keyring(LinkKey::service);
    ASSERT_TRUE(keyring.write(LinkKey::account, Crypto::base64urlEncode(std::string(32, 'k'))));

    ASSERT_GE(test::lockDefaultCollection(), 1);

    EXPECT_EQ(linkKeyStore(), nullptr);
    LinkKey none(linkKeyStore());
    EXPECT_EQ(none.load().state, LinkKey::State::unavailable);
    // Read straight through the keyring store: the locked item is unreadable, not absent.
    LinkKey locked(std::make_shared<SecretServiceStore>(LinkKey::service));
    EXPECT_EQ(locked.load(Crypto::base64urlEncode(std::string(32, 'x'))).state, LinkKey::State::unavailable);
    EXPECT_EQ(locked.bytes(), std::nullopt);
    EXPECT_FALSE(fs::exists(Paths::tarvishDir() + "/phone"));
}
