// Runs against a real Secret Service: gnome-keyring on a private session bus with a fresh,
// unlocked login keyring (scripts/with-keyring).
#include "actions/Credentials.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <fstream>
#include <sstream>

#include "actions/Actions.hpp"
#include "core/CoreEngine.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"

using namespace tarvish;

namespace {

Status save(const std::string& name, const std::string& value) {
    std::optional<Status> got;
    Credentials::set(name, value, [&](Status s) { got = std::move(s); });
    MainQueue::runUntil([&] { return got.has_value(); }, 20);
    return got.value_or(TarvishError("no answer"));
}

std::optional<std::string> load(const std::string& name) {
    bool done = false;
    std::optional<std::string> value;
    Credentials::get(name, [&](std::optional<std::string> v) {
        value = std::move(v);
        done = true;
    });
    MainQueue::runUntil([&] { return done; }, 20);
    return value;
}

// How many items the keyring holds for one name of ours, asked without our own code.
int itemsFor(const std::string& name) {
    GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>(Credentials::service));
    g_hash_table_insert(attrs, const_cast<char*>("account"), const_cast<char*>(name.c_str()));
    GError* error = nullptr;
    GList* items = secret_service_search_sync(nullptr, nullptr, attrs, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attrs);
    if (error) g_error_free(error);
    int n = static_cast<int>(g_list_length(items));
    for (GList* l = items; l; l = l->next) {
        gchar* label = secret_item_get_label(SECRET_ITEM(l->data));
        EXPECT_EQ(std::string(label), "Tarvish: " + name);
        g_free(label);
    }
    g_list_free_full(items, g_object_unref);
    return n;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void lockDefaultCollection() {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    SecretCollection* login = secret_collection_for_alias_sync(service, "default", SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(login, nullptr);
    GList* objects = g_list_append(nullptr, login);
    secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr);
    g_list_free(objects);
    g_object_unref(login);
    g_object_unref(service);
}

}  // namespace

TEST(Credentials, SavingTwiceLeavesOneItemWithTheSecondValue) {
    ASSERT_TRUE(save("TX_TWICE_KEY", "first-value-1").ok());
    ASSERT_TRUE(save("TX_TWICE_KEY", "second-value-2").ok());
    EXPECT_EQ(itemsFor("TX_TWICE_KEY"), 1);
    EXPECT_EQ(load("TX_TWICE_KEY"), "second-value-2");
    EXPECT_EQ(load("TX_NEVER_SAVED"), std::nullopt);
    EXPECT_EQ(slurp(Paths::logFile()).find("value-"), std::string::npos) << "no value in tarvish.log";
}

TEST(Credentials, EnvironmentHoldsOnlyTheStoredNames) {
    ASSERT_TRUE(save("TX_ENV_A", "a-value").ok());
    ASSERT_TRUE(save("TX_ENV_C", "c välue ✓").ok());
    std::optional<std::map<std::string, std::string>> env;
    Credentials::environment({"TX_ENV_A", "TX_ENV_B", "TX_ENV_C"}, [&](auto m) { env = std::move(m); });
    MainQueue::runUntil([&] { return env.has_value(); }, 20);
    ASSERT_TRUE(env);
    EXPECT_EQ(*env, (std::map<std::string, std::string>{{"TX_ENV_A", "a-value"}, {"TX_ENV_C", "c välue ✓"}}));

    std::optional<std::map<std::string, std::string>> none;
    Credentials::environment({}, [&](auto m) { none = std::move(m); });
    EXPECT_TRUE(none && none->empty());
}

// The action card's keyring destination: saved twice, one item with the second value, and the
// value in none of the logs.
TEST(Credentials, AKeySavedFromTheBarTwiceIsOneItem) {
    CoreEngine engine("/nonexistent/tarvish-core.js");  // the keyring destination asks no script
    JSONValue action = JSONValue::object(
        {{"type", "envValue"}, {"destination", JSONValue::object({{"kind", "keychain"}})}});
    for (const char* value : {"bar-first-4411", "bar-second-5522"}) {
        std::optional<Actions::Outcome> got;
        Actions::saveEnv("TX_BAR_KEY", value, ActionRecord::from(action), "/tmp", engine, [&](Actions::Outcome o) { got = std::move(o); });
        ASSERT_TRUE(MainQueue::runUntil([&] { return got.has_value(); }, 20));
        ASSERT_TRUE(got->ok()) << got->error().message;
        EXPECT_EQ(got->value(), "Saved to your keyring");
    }
    EXPECT_EQ(itemsFor("TX_BAR_KEY"), 1);
    EXPECT_EQ(load("TX_BAR_KEY"), "bar-second-5522");
    for (const auto& log : {Paths::logFile(), Paths::tarvishDir() + "/hooks.log"}) {
        EXPECT_EQ(slurp(log).find("bar-first-4411"), std::string::npos) << log;
        EXPECT_EQ(slurp(log).find("bar-second-5522"), std::string::npos) << log;
    }
}

// A locked keyring asks to be unlocked; with no one to answer, the save fails with a sentence
// that names the code and never the value, and the value stored before survives.
TEST(Credentials, LockedKeyringFailsWithoutLeakingTheValue) {
    ASSERT_TRUE(save("TX_LOCKED_KEY", "kept-before-lock").ok());
    lockDefaultCollection();
    Status failed = save("TX_LOCKED_KEY", "secret-after-lock-77");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message.rfind("Couldn't save to the keyring (", 0), 0u) << failed.error().message;
    EXPECT_EQ(failed.error().message.find("secret-after-lock-77"), std::string::npos);
    EXPECT_EQ(slurp(Paths::logFile()).find("secret-after-lock-77"), std::string::npos);
    EXPECT_EQ(itemsFor("TX_LOCKED_KEY"), 1);
}
