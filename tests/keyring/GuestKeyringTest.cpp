// The guest key store on a real Secret Service: gnome-keyring on a private session bus with a
// fresh, unlocked login keyring (scripts/with-keyring). The locked-keyring test locks that
// keyring for good (nothing unlocks it without a prompt), so it is the last test of the last
// file of this program.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "guests/FileKeyStore.hpp"
#include "guests/GuestKeys.hpp"
#include "guests/SecretServiceStore.hpp"
#include "../TestSupport.hpp"
#include "KeyringSupport.hpp"

using namespace tarvish;
namespace fs = std::filesystem;

namespace {

// Runs a command line of ours (no outside input) and gives its output and exit status.
std::pair<std::string, int> run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return {"", -1};
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    int status = ::pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

bool prompterRunning() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (comm && std::getline(comm, name) && name.find("prompter") != std::string::npos) return true;
    }
    return false;
}

// Starts a display of its own: Xvfb takes a free number and prints it once it accepts
// connections. Its pid; `display` is its name (":N"), empty when it did not start within 20 s.
pid_t startDisplay(std::string& display) {
    display.clear();
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const std::string fd = std::to_string(fds[1]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    for (char c = 0; pid > 0;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0 || ::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) display = ":" + number;
    return pid;
}

}  // namespace

TEST(GuestKeyring, RoundTripsWithoutPrompts) {
    SecretServiceStore store;
    ASSERT_EQ(store.availability(), SecretServiceStore::Availability::available);
    EXPECT_EQ(store.name(), "keyring");
    store.erase("chatgpt");
    EXPECT_EQ(store.read("chatgpt"), KeyRead::none());
    ASSERT_TRUE(store.write("chatgpt", "sk-test-one"));
    ASSERT_TRUE(store.write("chatgpt", "sk-test-two"));  // replaces
    EXPECT_EQ(store.read("chatgpt"), KeyRead::found("sk-test-two"));
    ASSERT_TRUE(store.write("grok", "  \n"));
    EXPECT_EQ(store.read("grok"), KeyRead::none());

    // One item, labelled for people who open their keyring.
    GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>("Tarvish Ask"));
    g_hash_table_insert(attrs, const_cast<char*>("account"), const_cast<char*>("chatgpt"));
    GList* items = secret_service_search_sync(nullptr, nullptr, attrs, SECRET_SEARCH_ALL, nullptr, nullptr);
    ASSERT_EQ(g_list_length(items), 1u);
    gchar* label = secret_item_get_label(SECRET_ITEM(items->data));
    EXPECT_STREQ(label, "Tarvish Ask: chatgpt");
    g_free(label);
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attrs);

    store.erase("chatgpt");
    store.erase("grok");
    EXPECT_EQ(store.read("chatgpt"), KeyRead::none());
}

TEST(GuestKeyring, SealedKeysMoveIntoTheKeyring) {
    test::TempDir f;
    auto keyring = std::make_shared<SecretServiceStore>();
    auto files = std::make_shared<FileKeyStore>(f / "keys");
    ASSERT_TRUE(files->write("gemini", "AIza-from-an-earlier-run"));
    MigratingStore store(keyring, files);
    EXPECT_EQ(store.name(), "keyring");
    EXPECT_EQ(store.read("gemini"), KeyRead::found("AIza-from-an-earlier-run"));
    EXPECT_EQ(keyring->read("gemini"), KeyRead::found("AIza-from-an-earlier-run"));
    EXPECT_EQ(files->read("gemini"), KeyRead::none());
    store.erase("gemini");
}

// Saved while the keyring was locked, a key waits in a sealed file and still wins over the older
// one in the keyring, before and after the keyring opens; a removal while it is locked holds too.
TEST(GuestKeyring, TheNewestSavedKeyWinsAcrossALockedKeyring) {
    test::TempDir f;
    auto keyring = std::make_shared<SecretServiceStore>();
    auto files = std::make_shared<FileKeyStore>(f / "keys");
    KeyringWithFiles store(keyring, files);
    ASSERT_TRUE(store.write("grok", "xai-older-key"));
    EXPECT_FALSE(files->holds("grok"));

    ASSERT_GE(test::lockDefaultCollection(), 1);
    EXPECT_EQ(store.read("grok"), KeyRead::unreadable(KeyStatus::locked));
    // The front, chosen now, still uses the keyring (a locked one is no reason to leave it).
    GuestKeys::useStore(nullptr);
    EXPECT_TRUE(GuestKeys::keyringInUse());
    GuestKeys::useStore(nullptr);

    ASSERT_TRUE(store.write("grok", "xai-newer-key"));
    EXPECT_TRUE(files->holds("grok"));
    EXPECT_EQ(store.read("grok"), KeyRead::found("xai-newer-key"));

    ASSERT_TRUE(test::unlockDefaultCollection());
    EXPECT_EQ(keyring->read("grok"), KeyRead::found("xai-older-key"));  // until the next read
    EXPECT_EQ(store.read("grok"), KeyRead::found("xai-newer-key"));
    EXPECT_EQ(keyring->read("grok"), KeyRead::found("xai-newer-key"));  // moved in
    EXPECT_FALSE(files->holds("grok"));

    // Removed while locked: the keyring keeps its item for now, the key reads as gone.
    ASSERT_GE(test::lockDefaultCollection(), 1);
    EXPECT_TRUE(store.erase("grok"));
    EXPECT_EQ(store.read("grok"), KeyRead::none());
    ASSERT_TRUE(test::unlockDefaultCollection());
    EXPECT_EQ(store.read("grok"), KeyRead::none());
    EXPECT_EQ(keyring->read("grok"), KeyRead::none());
    EXPECT_FALSE(files->holds("grok"));
}

TEST(GuestKeyring, TheCheckModeUsesTheKeyring) {
    test::TempDir f;
    auto [out, status] = run("TARVISH_DIR=" + f.path() + " " TARVISH_BUILD_DIR "/tarvish-app --check-keystore 2>&1");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("keyring: available\nstore used: keyring, else sealed file in "), std::string::npos) << out;
    EXPECT_NE(out.find("key store ok"), std::string::npos) << out;
}

// Locked over D-Bus while a display is set (where an unlock prompt would wait for a person):
// not available, the stored item unreadable, every answer within a few seconds, no prompter.
TEST(GuestKeyring, ALockedKeyringNeverPrompts) {
    SecretServiceStore store;
    ASSERT_TRUE(store.write("grok", "xai-test-locked"));

    pid_t xvfb = -1;
    if (::access("/usr/bin/Xvfb", X_OK) == 0) {
        std::string display;
        xvfb = startDisplay(display);
        if (display.empty() && xvfb > 0) {
            ::kill(xvfb, SIGTERM);
            ::waitpid(xvfb, nullptr, 0);
        }
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", display.c_str(), 1);
        run("dbus-update-activation-environment DISPLAY=" + display + " 2>&1");
    }

    EXPECT_GE(test::lockDefaultCollection(), 1);

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(store.availability(), SecretServiceStore::Availability::locked);
    EXPECT_EQ(SecretServiceStore::describe(store.availability()), "not available (default collection locked)");
    EXPECT_EQ(store.read("grok"), KeyRead::unreadable(KeyStatus::locked));
    EXPECT_FALSE(store.write("grok", "xai-other"));
    store.erase("grok");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 5.0);
    EXPECT_FALSE(prompterRunning());

    test::TempDir f;
    auto [out, status] = run("TARVISH_DIR=" + f.path() + " " TARVISH_BUILD_DIR "/tarvish-app --check-keystore 2>&1");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("keyring: not available (default collection locked)\nstore used: keyring, else sealed file in "), std::string::npos)
        << out;

    if (xvfb > 0) {
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
    }
}
