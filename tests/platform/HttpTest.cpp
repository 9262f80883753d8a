#include "platform/Http.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/MainQueue.hpp"
#include "../support/TestServer.hpp"

using namespace tarvish;

namespace {
std::optional<Http::Response> fetch(const Http::Request& request, double wait = 5) {
    std::optional<Http::Response> got;
    Http::get(request, [&](Http::Response r) { got = std::move(r); });
    MainQueue::runUntil([&] { return got.has_value(); }, wait);
    return got;
}
}  // namespace

TEST(Http, GetsStatusBodyAndSendsHeaders) {
    test::TestServer server;
    server.route("/a", {200, "hello"});
    server.route("/none", {204, ""});
    auto r = fetch({server.base() + "/a?x=1", {{"User-Agent", "Tarvish/9.9"}}, 5, true});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "hello");
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].query, "x=1");
    EXPECT_EQ(server.seen()[0].headers.at("User-Agent"), "Tarvish/9.9");
    EXPECT_EQ(server.seen()[0].headers.at("Cache-Control"), "no-cache");

    auto none = fetch({server.base() + "/none", {}});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 204);
    auto missing = fetch({server.base() + "/missing", {}});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST(Http, TimeOutAndTransportErrorsGiveStatusZero) {
    test::TestServer server;
    server.route("/slow", {200, "late", "text/plain", 3});
    auto slow = fetch({server.base() + "/slow", {}, 0.3});
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->status, 0);
    EXPECT_EQ(slow->error, "timed out");

    auto refused = fetch({"http://127.0.0.1:1/x", {}, 2});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 0);

    bool called = false;
    Http::get({"ftp://example.org/x", {}}, [&](Http::Response r) {
        called = true;
        EXPECT_EQ(r.status, 0);
    });
    EXPECT_FALSE(called) << "never inside the caller's own frame";
    MainQueue::runUntil([&] { return called; }, 30);
    EXPECT_TRUE(called);
}

TEST(Http, WebAddressesAndQueries) {
    EXPECT_TRUE(Http::isWebUrl("https://example.org/api/catalog"));
    EXPECT_FALSE(Http::isWebUrl("file:///etc/passwd"));
    EXPECT_FALSE(Http::isWebUrl("not a url"));
    EXPECT_EQ(Http::withQuery("https://x.org/api/catalog", {{"channel", "be ta&"}, {"app", "0.1.0"}}),
              "https://x.org/api/catalog?channel=be%20ta%26&app=0.1.0");
    EXPECT_EQ(Http::withQuery("", {{"a", "b"}}), std::nullopt);
}

// The blocking exchange of worker threads: https anywhere, http only to the loopback address,
// carrying their headers (redirects: GuestSaveTest).
TEST(Http, WorkerExchangesGoOnlyToHttpsOrLoopback) {
    struct Row {
        const char* url;
        bool allowed;
    } rows[] = {
        {"https://api.example.com/v1", true},  {"http://127.0.0.1:9/x", true},  {"http://localhost:9/x", true},
        {"http://[::1]:9/x", true},            {"http://api.example.com/", false}, {"ftp://127.0.0.1/", false},
        {"http://127.0.0.1.example.com/", false}, {"not a url", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(Http::isAllowedUrl(row.url), row.allowed);
    }

    test::TestServer second;
    second.route("/there", {200, "followed"});
    test::TestServer first;
    first.route("/here", {200, ""});
    std::optional<Http::Response> got;
    std::thread worker([&] {
        Http::Exchange ex;
        ex.url = first.base() + "/here";
        ex.headers = {{"Authorization", "Bearer secret"}};
        got = Http::send(ex);
    });
    MainQueue::runUntil([&] { return got.has_value(); }, 10);
    worker.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    ASSERT_EQ(first.seen().size(), 1u);
    EXPECT_EQ(first.seen()[0].headers.at("Authorization"), "Bearer secret");
    EXPECT_EQ(first.seen()[0].headers.at("User-Agent"), "Tarvish");

    std::optional<Http::Response> refused;
    std::thread outside([&] {
        Http::Exchange ex;
        ex.url = "http://192.0.2.1/";
        refused = Http::send(ex);
    });
    outside.join();
    EXPECT_EQ(refused->status, 0);
}
