// The guest client with canned senders: how a request record becomes an HTTP request, model
// paging, and what an ask gives for each kind of key and reply.
#include "guests/GuestAPI.hpp"

#include <gtest/gtest.h>

#include "../TestSupport.hpp"
#include "../support/CoreScriptErrors.hpp"
#include "core/CoreEngine.hpp"
#include "guests/Guest.hpp"
#include "platform/MainQueue.hpp"

using namespace tarvish;
using namespace tarvish::GuestAPI;

namespace {

std::optional<std::string> header(const Http::Exchange& ex, const std::string& name) {
    std::optional<std::string> v;
    for (const auto& [n, value] : ex.headers)
        if (n == name) v = value;
    return v;
}

JSONValue record(const std::string& text) { return *JSONValue::parse(text); }

}  // namespace

TEST(GuestAPI, RequestRecordsBecomeRequests) {
    struct Row {
        const char* name;
        const char* record;
        bool made;
        const char* method;
        const char* keyHeader;
        const char* keyValue;
        std::optional<std::string> body;
    } rows[] = {
        {"defaults", R"({"url":"https://a.example/v1/models"})", true, "GET", "Authorization", "KEY", std::nullopt},
        {"prefix and header", R"({"url":"https://a.example/x","method":"POST","keyHeader":"x-goog-api-key","keyPrefix":"","body":"{}"})",
         true, "POST", "x-goog-api-key", "KEY", std::string("{}")},
        {"a header named like the key's is replaced", R"({"url":"https://a.example/x","headers":{"Authorization":"Basic x","X-N":3},"keyPrefix":"Bearer "})",
         true, "GET", "Authorization", "Bearer KEY", std::nullopt},
        {"an object body is not sent", R"({"url":"https://a.example/x","body":{"a":1}})", true, "GET", "Authorization", "KEY", std::nullopt},
        {"no url", R"({"method":"POST"})", false, "", "", "", std::nullopt},
        {"a number url", R"({"url":5})", false, "", "", "", std::nullopt},
        {"not a url", R"({"url":"not a url"})", false, "", "", "", std::nullopt},
        {"not an object", R"(["https://a.example"])", false, "", "", "", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto ex = urlRequest(record(row.record), "KEY", 30);
        ASSERT_EQ(ex.has_value(), row.made);
        if (!ex) {
            EXPECT_EQ(send(record(row.record), "KEY", 1).status, 0);  // no traffic, no answer
            continue;
        }
        EXPECT_EQ(ex->method, row.method);
        EXPECT_EQ(header(*ex, row.keyHeader), std::optional<std::string>(row.keyValue));
        EXPECT_EQ(ex->body, row.body);
        EXPECT_EQ(header(*ex, "X-N"), std::nullopt);
        EXPECT_EQ(ex->timeoutSeconds, 30);
    }
    EXPECT_EQ(header(*urlRequest(record(R"({"url":"https://a.example"})"), "", 1), "Authorization"), std::optional<std::string>(""));
}

TEST(GuestAPI, ModelPagesStopAtFiveAndAProblemDropsEarlierPages) {
    int calls = 0;
    std::vector<std::string> tokens;
    Sender endless = [&](const JSONValue& request, const std::string& key, double timeout) {
        ++calls;
        EXPECT_EQ(key, "AIza-key");
        EXPECT_EQ(timeout, limits().modelsSeconds);
        tokens.push_back(request.stringOr("url"));
        std::string n = std::to_string(calls);
        return Reply{200, R"({"models":[{"name":"models/gemini-)" + n + R"("}],"nextPageToken":"t)" + n + "\"}"};
    };
    auto listed = refreshModels("gemini", "AIza-key", false, endless);
    EXPECT_EQ(calls, maxModelPages);
    EXPECT_EQ(listed.ids, (std::vector<std::string>{"gemini-5", "gemini-4", "gemini-3", "gemini-2", "gemini-1"}));
    EXPECT_EQ(tokens[1].substr(tokens[1].size() - 13), "&pageToken=t1");

    calls = 0;
    Sender secondFails = [&](const JSONValue&, const std::string&, double) {
        ++calls;
        if (calls == 2) return Reply{429, R"({"error":{"code":429,"status":"RESOURCE_EXHAUSTED"}})"};
        return Reply{200, R"({"models":[{"name":"models/gemini-1"}],"nextPageToken":"more"})"};
    };
    auto failed = refreshModels("gemini", "AIza-key", true, secondFails);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(failed.ids.empty());
    EXPECT_EQ(failed.problem, std::optional<std::string>("rate"));
    EXPECT_TRUE(failed.words);

    Sender none = [](const JSONValue&, const std::string&, double) { return Reply{200, R"({"models":[]})"}; };
    auto empty = refreshModels("gemini", "k", true, none);
    EXPECT_EQ(empty.problem, std::optional<std::string>("other"));
    EXPECT_EQ(empty.words, std::optional<std::string>("No models came back for this key."));
}

TEST(GuestAPI, AskingForEachKeyAndReply) {
    const KeyRead key = KeyRead::found("sk-test-key-0001");
    int sent = 0;
    std::vector<std::string> keys;
    auto canned = [&](int status, std::string body) {
        return Sender([&, status, body](const JSONValue& request, const std::string& k, double) {
            ++sent;
            keys.push_back(k);
            if (request.stringOr("url").find("/models") != std::string::npos)
                return Reply{200, R"({"data":[{"id":"gpt-6.2-astra"}]})"};
            return Reply{status, body};
        });
    };
    struct Row {
        const char* name;
        KeyRead key;
        std::string model;
        int status;
        std::string body;
        Asked expected;
        int requests;
    } rows[] = {
        {"answer with a given model", key, "gpt-x", 200, R"({"choices":[{"message":{"content":"Hi."}}]})", {"Hi.", false, {}}, 1},
        {"models listed first", key, "", 200, R"({"choices":[{"message":{"content":"Hi."}}]})", {"Hi.", false, {}}, 2},
        {"wrong key", key, "gpt-x", 401, R"({"error":{"code":"invalid_api_key"}})",
         {"That key didn't work. Paste a new one?", true, std::string("key")}, 1},
        {"missing key", KeyRead::none(), "gpt-x", 200, "", {"That key didn't work. Paste a new one?", true, std::string("key")}, 0},
        {"unreadable key", KeyRead::unreadable(KeyStatus::locked), "", 200, "",
         {"Tarvish couldn't read the saved key. Try again, or paste it again.", true, std::string("keychain")}, 0},
        {"empty answer", key, "gpt-x", 200, R"({"choices":[]})", {"No answer came back from OpenAI. Try again.", true, std::string("empty")}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sent = 0;
        keys.clear();
        Asked got = ask("chatgpt", row.model, "hello", row.key, false, canned(row.status, row.body));
        EXPECT_EQ(got, row.expected);
        EXPECT_EQ(sent, row.requests);
        for (const auto& k : keys) EXPECT_EQ(k, "sk-test-key-0001");
    }
    // No chat request for a provider the script does not know: "other", nothing sent.
    sent = 0;
    Asked unknown = ask("nobody", "m", "hi", key, false, canned(200, ""));
    EXPECT_EQ(unknown.problem, std::optional<std::string>("other"));
    EXPECT_EQ(sent, 0);
}

TEST(GuestAPI, ProblemWordsAreNothingWhenTheScriptHasNone) {
    test::expectCoreScriptErrors();  // two of the scripts have no guestProblemWords
    test::TempDir dir;
    CoreEngine missing(dir / "tarvish-core.js");
    test::writeFile(dir / "without.js", R"(globalThis.Tarvish = { version: "1" };)");
    CoreEngine without(dir / "without.js");
    test::writeFile(dir / "nothing.js", R"(globalThis.Tarvish = { guestProblemWords() { return undefined; } };)");
    CoreEngine nothing(dir / "nothing.js");
    for (CoreEngine* engine : {&missing, &without, &nothing}) EXPECT_EQ(problemWords(*engine, "credit", "grok"), "");
    EXPECT_EQ(problemWords("credit", "grok"), "Your xAI account is out of credit. Add credit, then try again.");
}
