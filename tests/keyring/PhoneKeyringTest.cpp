// The phone link key on a real Secret Service (scripts/with-keyring: gnome-keyring on a private
// session bus, a fresh unlocked login keyring of its own). The last test locks that keyring for
// good, so this file runs as a ctest entry of its own.
#include <gtest/gtest.h>

#include <filesystem>

#include "guests/SecretServiceStore.hpp"
#include "phone/PhoneFrames.hpp"
#include "phone/PhoneLink.hpp"
#include "phone/PhonePings.hpp"
#include "phone/PhoneRelay.hpp"
#include "platform/Crypto.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "../TestSupport.hpp"
#include "../support/TestServer.hpp"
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

// A key put in the keyring from outside (secret-tool) runs the whole link, local listener and
// relay included, and none of its forms (base64url, hex, the middle 12 characters) lands in
// the home, the data folder, the settings, the trace log, the output or what the relay service
// was sent.
TEST(PhoneKeyring, ACanaryKeyLeavesNoTrace) {
    SecretServiceStore keyring(LinkKey::service);
    keyring.erase(LinkKey::account);
    const std::string bytes = *Crypto::randomBytes(32);
    const std::string text = Crypto::base64urlEncode(bytes);
    auto stored = Shell::runArgv({"secret-tool", "store", "--label=Tarvish Phone", "service", LinkKey::service, "account",
                                  LinkKey::account},
                                 std::nullopt, text);
    ASSERT_EQ(stored.status, 0) << stored.err;

    test::TestServer service;
    service.route("/api/relay/pull", {200, R"({"last":"1","frames":[]})", "application/json", 0.5});
    service.route("/api/relay/send", {200, "{}"});

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    struct Quiet : PhoneMessages {
        JSONValue sessionsMessage() override { return JSONValue::object({{"t", "sessions"}}); }
        JSONValue todosMessage() override { return JSONValue::object({{"t", "todos"}}); }
        JSONValue barMessage(const std::string&) override { return JSONValue::object({{"t", "bar"}}); }
        bool hasSession(const std::string&) override { return false; }
        std::vector<sigc::connection> watch(std::function<void()>) override { return {}; }
    };
    PhoneLink::Parts parts;
    parts.host = PhoneHost::standard();
    parts.keyStore = [] { return linkKeyStore(); };
    const std::string base = service.base();
    parts.serviceBase = [base] { return std::optional<std::string>(base); };
    parts.http = PhoneRelay::workerHttp();
    parts.messages = std::make_shared<Quiet>();
    parts.computerName = [] { return std::string("Canary"); };
    {
        PhoneLink link(std::move(parts));
        link.start();
        ASSERT_TRUE(MainQueue::runUntil([&] { return link.running(); }, 10));
        ASSERT_NE(link.relay(), nullptr);
        auto frame = link.sealFrame(JSONValue::object({{"t", "ping"}}));
        ASSERT_TRUE(frame);
        EXPECT_TRUE(PhoneFrames::open(bytes, *frame)) << "the link runs on the key put in the keyring";
        EXPECT_EQ(link.relay()->box(), PhoneFrames::relayBox(bytes));
        std::optional<std::string> pairing;
        link.pairingURL([&](std::optional<std::string> u) { pairing = u; });
        MainQueue::runUntil([&] { return pairing.has_value(); }, 10);
        EXPECT_NE(pairing.value_or("").find(text), std::string::npos);
        link.relay()->client->send(JSONValue::object({{"t", "sessions"}}));
        MainQueue::runUntil([&] { return service.count("/api/relay/send") > 0 && service.count("/api/relay/pull") > 1; },
                            10);
        EXPECT_GT(service.count("/api/relay/send"), 0u);
    }
    const std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

    const std::string hex = Crypto::hex(bytes);
    for (const std::string& form : {text, hex, text.substr(15, 12)}) {
        SCOPED_TRACE(form);
        for (const std::string& root :
             {Paths::home(), Paths::tarvishDir(), std::string(g_get_user_config_dir()), std::string(g_get_user_data_dir())})
            EXPECT_FALSE(foundUnder(root, form)) << root;
        EXPECT_EQ(output.find(form), std::string::npos);
        for (const auto& seen : service.seen()) {
            EXPECT_EQ(seen.body.find(form), std::string::npos);
            EXPECT_EQ(seen.query.find(form), std::string::npos);
        }
    }
    keyring.erase(LinkKey::account);
}

// The notify key: a clear copy an earlier version left in the settings moves into the keyring
// and leaves the settings file; a key put in the keyring from outside (secret-tool) is what a
// ping sends, and it reaches the service in the ping's body and nowhere else (home, data
// folder, settings, trace log, output).
TEST(PhoneKeyring, TheNotifyKeyLivesInTheKeyring) {
    SecretServiceStore keyring(LinkKey::service);
    keyring.erase(PhonePings::NotifyKey::account);
    test::TempDir dir;
    Defaults defaults(dir / "defaults.json");
    const std::string clear = Crypto::hex(*Crypto::randomBytes(32));
    defaults.set("phoneKey", JSONValue(clear));
    PhonePings::NotifyKey moved([] { return linkKeyStore(); }, defaults);
    EXPECT_EQ(moved.load(), PhonePings::NotifyKey::State::key);
    EXPECT_EQ(keyring.read(PhonePings::NotifyKey::account), KeyRead::found(clear));
    EXPECT_FALSE(defaults.get("phoneKey"));
    EXPECT_EQ(test::readFile(defaults.path()).find(clear), std::string::npos);
    EXPECT_EQ(Defaults(dir / "defaults.json").get("phoneKey"), std::nullopt) << "the file itself holds it no more";
    EXPECT_EQ(moved.sendable(), clear);

    // The canary.
    const std::string canary = Crypto::hex(*Crypto::randomBytes(32));
    auto stored = Shell::runArgv({"secret-tool", "store", "--label=Tarvish Phone", "service", LinkKey::service, "account",
                                  PhonePings::NotifyKey::account},
                                 std::nullopt, canary);
    ASSERT_EQ(stored.status, 0) << stored.err;
    test::TestServer service;
    service.route("/api/phone/notify", {200, R"({"sent":1})"});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::optional<bool> heard;
    {
        PhonePings::NotifyKey key([] { return linkKeyStore(); }, Defaults::shared());
        PhonePings::Parts parts;
        const std::string base = service.base();
        parts.base = [base] { return std::optional<std::string>(base); };
        parts.http = PhoneRelay::workerHttp();
        parts.key = &key;
        EXPECT_EQ(key.load(), PhonePings::NotifyKey::State::key);
        PhonePings::send("Claude is done", "In canary.", [&](bool sent) { heard = sent; }, parts);
        MainQueue::runUntil([&] { return heard.has_value(); }, 20);
    }
    const std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(heard, true);
    ASSERT_EQ(service.count("/api/phone/notify"), 1u);
    EXPECT_NE(service.seen().front().body.find(canary), std::string::npos) << "the ping carries the key";
    for (const std::string& form : {canary, canary.substr(26, 12)}) {
        SCOPED_TRACE(form);
        for (const std::string& root :
             {Paths::home(), Paths::tarvishDir(), std::string(g_get_user_config_dir()), std::string(g_get_user_data_dir())})
            EXPECT_FALSE(foundUnder(root, form)) << root;
        EXPECT_EQ(output.find(form), std::string::npos);
        EXPECT_EQ(service.seen().front().query.find(form), std::string::npos);
    }
    keyring.erase(PhonePings::NotifyKey::account);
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
    // The notify key the same way: unavailable, the clear copy kept in the settings until the
    // keyring can take it, nothing sent.
    test::TempDir dir;
    Defaults defaults(dir / "defaults.json");
    defaults.set("phoneKey", JSONValue(std::string(64, 'c')));
    for (auto storeOf : std::vector<std::function<std::shared_ptr<const KeyStore>()>>{
             [] { return linkKeyStore(); }, [] { return std::make_shared<SecretServiceStore>(LinkKey::service); }}) {
        PhonePings::NotifyKey notify(storeOf, defaults);
        EXPECT_EQ(notify.load(), PhonePings::NotifyKey::State::unavailable);
        EXPECT_EQ(notify.sendable(), std::nullopt);
        EXPECT_EQ(defaults.getString("phoneKey"), std::string(64, 'c'));
    }
    EXPECT_FALSE(fs::exists(Paths::tarvishDir() + "/phone"));
}
