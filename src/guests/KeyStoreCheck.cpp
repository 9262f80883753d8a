// The key store check: real round trips through the store in use, the keyring when one is
// available, and sealed files in a fresh temporary folder; the sealed files' privacy; and the
// core script's paste clean-up. Prints its own three lines; returns the broken rules.
#include <glib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "core/AppEngine.hpp"
#include "core/CoreEngine.hpp"
#include "guests/FileKeyStore.hpp"
#include "guests/GuestKeys.hpp"
#include "guests/SecretServiceStore.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Text.hpp"

namespace tarvish {
namespace {

constexpr const char* fakeProvider = "tarvish-selfcheck-fake";

void roundTrip(const KeyStore& store, const std::string& key, std::vector<std::string>& fails) {
    const std::string name = store.name();
    if (!store.write(fakeProvider, key)) {
        fails.push_back(name + ": couldn't save");
        return;
    }
    if (store.read(fakeProvider) != KeyRead::found(key)) fails.push_back(name + ": read back something else");
    if (const auto* files = dynamic_cast<const FileKeyStore*>(&store)) {
        std::string path = files->dir() + "/" + fakeProvider;
        struct stat st {};
        long mode = ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_mode & 07777) : -1;
        if (mode != 0600) {
            char octal[16];
            std::snprintf(octal, sizeof octal, mode < 0 ? "-%lo" : "%lo", mode < 0 ? 1L : mode);
            fails.push_back(std::string("key file permissions are ") + octal + ", not 600");
        }
        auto bytes = AtomicFile::read(path);
        if (bytes.state == AtomicFile::ReadState::ok && bytes.bytes.find(key) != std::string::npos)
            fails.push_back("key file holds the key in plain text");
    }
    store.erase(fakeProvider);
    if (store.read(fakeProvider).kind != KeyRead::Kind::missing) fails.push_back(name + ": still there after delete");
}

}  // namespace

std::vector<std::string> GuestKeys::selfCheck() {
    std::vector<std::string> fails;
    SecretServiceStore keyring;
    auto availability = keyring.availability();
    const bool available = availability == SecretServiceStore::Availability::available;
    std::cout << "keyring: " << SecretServiceStore::describe(availability) << "\n";
    auto inUse = store();
    std::cout << "store used: " << inUse->name() << "\n" << std::flush;

    // A fake key shaped like the start of an OpenAI secret key, new on every run.
    const std::string key = "sk-proj-" + Text::newUuid();
    auto started = std::chrono::steady_clock::now();
    roundTrip(*inUse, key, fails);
    if (available) roundTrip(keyring, key, fails);
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tarvish-keystore-check-" + Text::newUuid());
    roundTrip(FileKeyStore(folder.string()), key, fails);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    auto& engine = appEngine();
    const std::string project = "sk-proj-dummy-value-to-be-check-987";
    auto cleaned = JSONValue::parse(engine.string("guestCleanKey", {"chatgpt", "\u276F '" + project + "'\n"}));
    if (!cleaned || !cleaned->isObject() || cleaned->stringAt("key") != project) fails.push_back("paste clean-up");
    auto wrong = JSONValue::parse(engine.string("guestCleanKey", {"grok", project}));
    if (!wrong || !wrong->isObject() || !wrong->stringAt("words")) fails.push_back("wrong provider's key accepted");

    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char line[96];
    std::snprintf(line, sizeof line, "round trip took %.2fs (a dialog would have blocked it)", seconds);
    std::cout << line << "\n" << std::flush;
    return fails;
}

}  // namespace tarvish
