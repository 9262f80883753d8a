// One unique key through every road it can take: --import-key for the wrong and the right
// provider (a real process of the application), saving it as the Agents window does, a guest
// ask with it, and a wrong-key answer that quotes it masked. Afterwards no file under the run's
// home, data, settings, cache and share folders, no new entry of the temporary folder, no
// output of the application and no debug dump of the core script holds the key or its middle
// twelve characters.
#include <gtest/gtest.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "core/AppEngine.hpp"
#include "core/CoreEngine.hpp"
#include "guests/FileKeyStore.hpp"
#include "guests/GuestAPI.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/MainQueue.hpp"
#include "../TestSupport.hpp"
#include "../support/ProviderServer.hpp"

using namespace tarvish;
using test::ProviderServer;
namespace fs = std::filesystem;

namespace {

std::set<fs::path> tempEntries() {
    std::set<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec)) out.insert(e.path());
    return out;
}

// Every regular file under a folder (links not followed), with what it holds.
void filesUnder(const fs::path& root, std::vector<fs::path>& out) {
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(root, ec))) {
        out.push_back(root);
        return;
    }
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (fs::is_regular_file(it->symlink_status(ec))) out.push_back(it->path());
    }
}

// Runs the application with the key on standard input; gives what it printed.
std::string importKey(const std::string& provider, const std::string& key, const std::string& home) {
    std::string input = home + "/pasted";
    test::writeFile(input, key + "\n");
    std::string command = "HOME=" + home + " TARVISH_DIR=" + home + "/data XDG_CONFIG_HOME=" + home +
                          "/config XDG_CACHE_HOME=" + home + "/cache XDG_DATA_HOME=" + home + "/share " +
                          TARVISH_BUILD_DIR "/tarvish-app --import-key " + provider + " < " + input + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        ::pclose(p);
    }
    fs::remove(input);
    return out;
}

}  // namespace

TEST(KeyCanary, TheKeyIsWrittenNowhereInClear) {
    gchar* uuid = g_uuid_string_random();
    std::string random = uuid;
    g_free(uuid);
    random.erase(std::remove(random.begin(), random.end(), '-'), random.end());
    const std::string key = "xai-canary" + random;  // 42 characters, new every run
    const std::string middle = key.substr(key.size() / 2 - 6, 12);
    auto before = tempEntries();
    std::vector<std::string> said;

    test::TempDir run;
    said.push_back(importKey("gemini", key, run.path()));
    said.push_back(importKey("grok", key, run.path()));
    EXPECT_EQ(said[0], "looks like an xAI key\n");
    EXPECT_EQ(said[1], "saved\n");

    const std::string data = std::getenv("TARVISH_DIR");
    GuestKeys::useStore(std::make_shared<FileKeyStore>(data + "/keys"));
    ProviderServer server(ProviderServer::Kind::xai, key);
    ::setenv("TARVISH_DEBUG", "1", 1);
    ::setenv("TARVISH_HTTP_ORIGINS", (server.realOrigin() + "=" + server.base()).c_str(), 1);
    std::optional<std::string> saved{"unset"};
    GuestAPI::saveKey("grok", key, [&](std::optional<std::string> w) { saved = w; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return saved != std::optional<std::string>("unset"); }, 20));
    EXPECT_EQ(saved, std::nullopt);
    auto ask = [&] {
        GuestAPI::Asked got;
        bool done = false;
        std::thread worker([&] {
            got = GuestAPI::ask("grok", "", "hello");
            done = true;
        });
        MainQueue::runUntil([&] { return done; }, 20);
        worker.join();
        return got;
    };
    EXPECT_FALSE(ask().failed);
    server.setMode(ProviderServer::Mode::badKey);  // its answer quotes the key masked
    auto refused = ask();
    EXPECT_EQ(refused.problem, std::optional<std::string>("key"));
    said.push_back(refused.text);
    said.push_back(appEngine().string("debug", {""}));
    MainQueue::drain();
    ::unsetenv("TARVISH_DEBUG");
    ::unsetenv("TARVISH_HTTP_ORIGINS");

    std::vector<fs::path> files;
    for (const char* var : {"HOME", "TARVISH_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        if (const char* dir = std::getenv(var)) filesUnder(dir, files);
    filesUnder(run.path(), files);
    for (const auto& entry : tempEntries())
        if (!before.count(entry)) filesUnder(entry, files);
    EXPECT_GT(files.size(), 2u);
    for (const auto& f : files) {
        std::string bytes = test::readFile(f.string());
        EXPECT_EQ(bytes.find(middle), std::string::npos) << f;
    }
    for (const auto& text : said) EXPECT_EQ(text.find(middle), std::string::npos) << text.substr(0, 200);
    GuestKeys::remove("grok");
    MainQueue::drain();
    GuestKeys::useStore(nullptr);
}
