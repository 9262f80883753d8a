// Saving a key against local stand-ins of the three providers, reached through the client's
// debug origin map: provider × {good, bad key, 429, out of credit, 500, refused, silent,
// redirect}. Only a good key is saved; a wrong key, an empty account and a network failure read
// differently; a redirect is not followed and the second server never sees the key.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "guests/FileKeyStore.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestAPI.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/MainQueue.hpp"
#include "../support/ProviderServer.hpp"

using namespace tarvish;
using test::ProviderServer;
namespace fs = std::filesystem;

namespace {

// A loopback port with nothing listening on it.
int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

struct Provider {
    const char* id;
    ProviderServer::Kind kind;
    const char* maker;
    std::string goodKey;
};

const Provider providers[] = {
    {"chatgpt", ProviderServer::Kind::openai, "OpenAI", "sk-test-" + std::string(24, 'a') + "0001"},
    {"grok", ProviderServer::Kind::xai, "xAI", "xai-test" + std::string(24, 'b') + "0002"},
    {"gemini", ProviderServer::Kind::gemini, "Google", "AIzaTest" + std::string(24, 'c') + "0003"},
};

struct SaveFixture : ::testing::Test {
    fs::path root;
    std::shared_ptr<FileKeyStore> store;
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tarvish-save-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        store = std::make_shared<FileKeyStore>((root / "keys").string());
        GuestKeys::useStore(store);
        ::setenv("TARVISH_DEBUG", "1", 1);
        GuestAPI::limits().modelsSeconds = 1;
    }
    void TearDown() override {
        ::unsetenv("TARVISH_DEBUG");
        ::unsetenv("TARVISH_HTTP_ORIGINS");
        GuestAPI::limits() = {};
        GuestKeys::useStore(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    static void route(const std::string& from, const std::string& to) {
        ::setenv("TARVISH_HTTP_ORIGINS", (from + "=" + to).c_str(), 1);
    }
    // saveKey as the panels call it, the main loop turning until it reports.
    static std::optional<std::string> save(const std::string& provider, const std::string& pasted) {
        bool reported = false;
        std::optional<std::string> words;
        int calls = 0;
        GuestAPI::saveKey(provider, pasted, [&](std::optional<std::string> w) {
            ++calls;
            reported = true;
            words = std::move(w);
        });
        EXPECT_TRUE(MainQueue::runUntil([&] { return reported; }, 20));
        MainQueue::drain();
        EXPECT_EQ(calls, 1);
        return words;
    }
};

}  // namespace

TEST_F(SaveFixture, OnlyAGoodKeyIsSaved) {
    using Mode = ProviderServer::Mode;
    for (const auto& p : providers) {
        const std::string couldntReach = std::string("Couldn't reach ") + p.maker;
        const std::string outOfCredit = std::string("Your ") + p.maker + " account is out of credit. Add credit, then try again.";
        struct Row {
            const char* name;
            Mode mode;
            std::string expected;  // empty: saved
            bool prefix;           // expected is how the words begin
        };
        std::vector<Row> rows = {
            {"good", Mode::good, "", false},
            {"bad key", Mode::badKey, "That key didn't work. Paste a new one?", false},
            {"429", Mode::rateLimited, std::string(p.maker) + " is busy right now", true},
            {"500", Mode::serverError, std::string(p.maker) + " had a problem answering", true},
            {"refused", Mode::good, couldntReach, true},
            {"silent", Mode::silent, couldntReach, true},
            {"redirect", Mode::redirect, couldntReach, true},
        };
        // Google has no out-of-credit answer of its own.
        if (p.kind != ProviderServer::Kind::gemini) rows.push_back({"out of credit", Mode::outOfCredit, outOfCredit, false});
        if (p.kind == ProviderServer::Kind::xai) rows.push_back({"team without credits (403)", Mode::teamWithoutCredits, outOfCredit, false});
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(p.id) + " " + row.name);
            GuestKeys::remove(p.id);
            ProviderServer server(p.kind, p.goodKey);
            ProviderServer elsewhere(p.kind, p.goodKey);
            server.setMode(row.mode);
            server.redirectTo(elsewhere.base());
            bool refused = std::string(row.name) == "refused";
            route(server.realOrigin(), refused ? "http://127.0.0.1:" + std::to_string(closedPort()) : server.base());

            auto words = save(p.id, "  " + p.goodKey + "\n");
            if (row.expected.empty()) {
                EXPECT_EQ(words, std::nullopt);
                EXPECT_EQ(store->read(p.id), KeyRead::found(p.goodKey));
                EXPECT_FALSE(GuestModels::listed(p.id).empty());
                EXPECT_EQ(GuestModels::chosen(p.id), GuestModels::listed(p.id).front());
                for (const auto& seen : server.seen()) EXPECT_TRUE(seen.wellFormed) << seen.method << " " << seen.path;
            } else {
                ASSERT_TRUE(words);
                if (row.prefix) EXPECT_EQ(words->rfind(row.expected, 0), 0u) << *words;
                else EXPECT_EQ(*words, row.expected);
                EXPECT_EQ(store->read(p.id), KeyRead::none());
            }
            EXPECT_EQ(server.seen().empty(), refused);
            EXPECT_TRUE(elsewhere.seen().empty());
        }
    }
}

TEST_F(SaveFixture, GeminiPagesAreGatheredAndSorted) {
    const auto& p = providers[2];
    ProviderServer server(p.kind, p.goodKey);
    route(server.realOrigin(), server.base());
    EXPECT_EQ(save("gemini", p.goodKey), std::nullopt);
    EXPECT_EQ(server.seen().size(), 3u);  // five models, two a page
    EXPECT_EQ(server.seen()[1].query, "pageSize=100&pageToken=2");
    EXPECT_EQ(GuestModels::listed("gemini"),
              (std::vector<std::string>{"gemini-4-carbon", "gemini-4-lite", "gemini-3-flash", "gemini-2-pro"}));
}

TEST_F(SaveFixture, PastedTextThatHoldsNoKeyNeverReachesTheNetwork) {
    ProviderServer server(ProviderServer::Kind::xai, providers[1].goodKey);
    route(server.realOrigin(), server.base());
    EXPECT_EQ(save("grok", " \n"), std::optional<std::string>("Paste a key first."));
    EXPECT_EQ(save("grok", providers[0].goodKey), std::optional<std::string>("That looks like an OpenAI key. Grok needs a key from xAI."));
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(SaveFixture, AnAskGoesOutWithTheSavedKeyInTheProvidersShape) {
    for (const auto& p : providers) {
        SCOPED_TRACE(p.id);
        ProviderServer server(p.kind, p.goodKey);
        route(server.realOrigin(), server.base());
        ASSERT_TRUE(GuestKeys::set(p.id, p.goodKey));
        GuestAPI::Asked got;
        bool done = false;
        std::thread worker([&] {
            got = GuestAPI::ask(p.id, "", "Is this right?");
            done = true;
        });
        MainQueue::runUntil([&] { return done; }, 20);
        worker.join();
        EXPECT_FALSE(got.failed) << got.text;
        EXPECT_EQ(got.text.rfind("Hello from", 0), 0u);
        ASSERT_FALSE(server.seen().empty());
        const auto& chat = server.seen().back();
        EXPECT_EQ(chat.method, "POST");
        std::string seenHeaders;
        for (const auto& [n, v] : chat.headers) seenHeaders += n + ": " + v + "; ";
        EXPECT_TRUE(chat.wellFormed) << chat.path << " " << chat.body << " " << seenHeaders;
        EXPECT_EQ(chat.body.find(p.goodKey), std::string::npos);
        GuestKeys::remove(p.id);
    }
}
