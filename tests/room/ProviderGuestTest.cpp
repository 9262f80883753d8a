// API guests answering inside a chat through local stand-ins of their providers (OpenAI's chat
// completions, xAI's, Google's generateContent), each request in the provider's own wire format:
// a mention round where the second guest sees the first one's answer, the room's turns after
// Claude, and a key that sits in the transcript, made up at run time, that no provider ever gets.
#include <gtest/gtest.h>
#include <glib.h>

#include "../sessions/SessionWorldTest.hpp"
#include "../support/ProviderServer.hpp"
#include "guests/FileKeyStore.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"
#include "room/AskedStore.hpp"
#include "room/Asker.hpp"
#include "transcript/ChatFiles.hpp"
#include "room/RoomStore.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace tarvish::test {
namespace {

std::string randomHex() {
    gchar* uuid = g_uuid_string_random();
    std::string out = uuid;
    g_free(uuid);
    out.erase(std::remove(out.begin(), out.end(), '-'), out.end());
    return out;
}

class ProviderGuests : public SessionWorldTest {
protected:
    void SetUp() override {
        SessionWorldTest::SetUp();
        useShippedScript();
        RoomStore::shared().attach(world->context);  // the room reaches the open sessions, as the application's does
        ChatFiles::useFolder(files / "asked");
        GuestKeys::useStore(std::make_shared<FileKeyStore>(files / "keys"));
        ASSERT_TRUE(GuestKeys::set("chatgpt", openaiKey));
        ASSERT_TRUE(GuestKeys::set("grok", xaiKey));
        ASSERT_TRUE(GuestKeys::set("gemini", geminiKey));
        // The models the user picked when the keys were added.
        for (const auto* server : {&openai, &xai, &gemini}) {
            GuestModels::store(provider(*server), server->models());
            GuestModels::choose(provider(*server), server->models().front());
        }
        ::setenv("TARVISH_DEBUG", "1", 1);
        const std::string origins = openai.realOrigin() + "=" + openai.base() + " " + xai.realOrigin() + "=" + xai.base() +
                                    " " + gemini.realOrigin() + "=" + gemini.base();
        ::setenv("TARVISH_HTTP_ORIGINS", origins.c_str(), 1);
        openai.setReply("ChatGPT: the fix is right.");
        xai.setReply("Grok: agreed, ship it.");
        gemini.setReply("Gemini: add a test first.");

        session = open(project.path());
        // What the user pasted into the chat earlier: a key made up for this run.
        secret = "sk-ant-api03-" + randomHex() + randomHex().substr(0, 8);
        const std::string transcript = files / "transcript.jsonl";
        writeFile(transcript,
                  R"({"type":"user","timestamp":"2026-12-16T09:00:00.000Z","message":{"role":"user","content":"my key is )" +
                      secret + R"( and the login fails"}})" "\n"
                  R"({"type":"assistant","timestamp":"2026-12-16T09:00:05.000Z","message":{"role":"assistant","content":[{"type":"text","text":"Fixed the token check."}]}})" "\n");
        session->followedTranscript = transcript;
    }
    void TearDown() override {
        MainQueue::runUntil([] { return false; }, 0.1);
        ::unsetenv("TARVISH_DEBUG");
        ::unsetenv("TARVISH_HTTP_ORIGINS");
        GuestKeys::useStore(nullptr);
        for (const auto* server : {&openai, &xai, &gemini}) GuestModels::forget(provider(*server));
        ChatFiles::useFolder("");
        session.reset();
        RoomStore::shared().attach({});
        SessionWorldTest::TearDown();
    }
    std::string provider(const ProviderServer& server) const {
        return &server == &openai ? "chatgpt" : &server == &xai ? "grok" : "gemini";
    }
    // The chat requests a provider got (model lists left out).
    static std::vector<ProviderServer::Seen> chats(const ProviderServer& server) {
        std::vector<ProviderServer::Seen> out;
        for (const auto& s : server.seen())
            if (s.method == "POST") out.push_back(s);
        return out;
    }
    // Every byte a provider was sent.
    static std::string everything(const ProviderServer& server) {
        std::string out;
        for (const auto& s : server.seen()) {
            out += s.method + " " + s.path + "?" + s.query + "\n" + s.body + "\n";
            for (const auto& [k, v] : s.headers) out += k + ": " + v + "\n";
        }
        return out;
    }
    std::vector<AskedAnswer> stored() { return AskedStore::shared().items(Asker::storeKey(*session)); }

    const std::string openaiKey = "sk-proj-test" + randomHex();
    const std::string xaiKey = "xai-test" + randomHex();
    const std::string geminiKey = "AIzaTest" + randomHex();
    ProviderServer openai{ProviderServer::Kind::openai, openaiKey};
    ProviderServer xai{ProviderServer::Kind::xai, xaiKey};
    ProviderServer gemini{ProviderServer::Kind::gemini, geminiKey};
    TempDir files;
    ProjectDir project;
    std::shared_ptr<Session> session;
    std::string secret;
};

TEST_F(ProviderGuests, AMentionRoundAsksEachInTurnAndNoKeyFromTheChatLeaves) {
    const std::string prompt = "@chatgpt @gemini is the fix right?";
    auto mentioned = Asker::mentioned(prompt, engine());
    ASSERT_EQ(mentioned.guests, (std::vector<std::string>{"chatgpt:gpt-6.2-astra", "gemini:gemini-4-carbon"}));
    std::optional<std::vector<AskedAnswer>> finished;
    Asker::askMentions(prompt, mentioned.guests, *session, [&](std::vector<AskedAnswer> a) { finished = std::move(a); });
    ASSERT_TRUE(MainQueue::runUntil([&] { return finished.has_value(); }, 30));

    std::vector<std::string> answers;
    for (const auto& a : *finished) answers.push_back(a.who + " " + a.answer + (a.failed ? " (failed)" : ""));
    EXPECT_EQ(answers, (std::vector<std::string>{"chatgpt:gpt-6.2-astra ChatGPT: the fix is right.",
                                                 "gemini:gemini-4-carbon Gemini: add a test first."}));
    ASSERT_EQ(chats(openai).size(), 1u);
    ASSERT_EQ(chats(gemini).size(), 1u);
    for (const auto* server : {&openai, &gemini}) {
        const auto seen = chats(*server).front();  // a copy: the list is a temporary
        EXPECT_TRUE(seen.wellFormed) << seen.path << " " << seen.body;
        EXPECT_NE(seen.body.find("the login fails"), std::string::npos) << "the chat is the context";
        EXPECT_NE(seen.body.find("[secret removed]"), std::string::npos) << seen.body;
    }
    auto openaiBody = JSONValue::parse(chats(openai).front().body);
    EXPECT_EQ(openaiBody->stringAt("model"), std::string("gpt-6.2-astra"));
    EXPECT_EQ(chats(gemini).front().path, "/v1beta/models/gemini-4-carbon:generateContent");
    EXPECT_NE(chats(gemini).front().body.find("the fix is right."), std::string::npos) << "Gemini sees ChatGPT's answer";
    EXPECT_EQ(chats(openai).front().body.find("add a test first"), std::string::npos);

    const std::string middle = secret.substr(secret.size() / 2 - 6, 12);
    for (const auto* server : {&openai, &xai, &gemini}) {
        EXPECT_EQ(everything(*server).find(middle), std::string::npos) << server->realOrigin();
    }
    auto kept = stored();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].forPrompt, prompt);
    EXPECT_FALSE(kept[0].pending);
}

TEST_F(ProviderGuests, TheRoomTakesItsTurnsAfterClaude) {
    auto& rooms = RoomStore::shared();
    const std::string key = Asker::storeKey(*session);
    rooms.add(key, "grok", false);
    rooms.add(key, "gemini", false);
    ASSERT_EQ(rooms.room(key), (std::vector<std::string>{"grok", "gemini"}));
    const std::string prompt = "should we ship the token fix?";
    rooms.beginRound(session->id);
    Asker::askRoom(prompt, rooms.room(key), *session);
    ASSERT_TRUE(MainQueue::runUntil([&] { return chats(gemini).size() == 1 && stored().size() == 2; }, 30));

    ASSERT_EQ(chats(xai).size(), 1u);
    EXPECT_TRUE(chats(xai).front().wellFormed);
    EXPECT_TRUE(chats(gemini).front().wellFormed);
    EXPECT_NE(chats(gemini).front().body.find("agreed, ship it."), std::string::npos) << "Gemini sees Grok's answer";
    std::vector<std::string> said;
    for (const auto& a : stored()) said.push_back(Guest::provider(a.who) + ": " + a.answer);
    EXPECT_EQ(said, (std::vector<std::string>{"grok: Grok: agreed, ship it.", "gemini: Gemini: add a test first."}));
    const auto aside = session->takeForClaude();
    ASSERT_FALSE(aside.empty()) << "what the room said goes to Claude with the next message";
    EXPECT_NE(aside.back().find("add a test first"), std::string::npos) << aside.back();
    for (const auto* server : {&xai, &gemini})
        EXPECT_EQ(everything(*server).find(secret.substr(20, 12)), std::string::npos) << server->realOrigin();
}

// An asked answer that failed for want of a key: saving the key and taking the retry asks the
// same record again (same id) and the provider answers; "Send to Claude" then queues the answer
// for Claude's next message each time it is pressed, with the toast each time.
TEST_F(ProviderGuests, AKeyRetryAsksTheSameRecordAgainAndSendToClaudeQueuesIt) {
    GuestKeys::remove("grok");
    std::vector<AskedAnswer> seen;
    const auto pending = Asker::ask(AskPick{.who = "grok", .question = "is the token check right?"}, "if (token) ok()", "the token check", session, "",
                                    [&](const AskedAnswer& a) { seen.push_back(a); });
    ASSERT_TRUE(MainQueue::runUntil([&] { return !seen.empty() && !seen.back().pending; }, 30));
    EXPECT_TRUE(seen.back().failed);
    EXPECT_EQ(seen.back().problem, std::optional<std::string>("key"));
    EXPECT_TRUE(chats(xai).empty()) << "nothing went out without a key";
    ASSERT_EQ(Asker::retries().count(pending.id), 1u);

    ASSERT_TRUE(GuestKeys::set("grok", xaiKey));
    const size_t before = seen.size();
    Asker::retries().at(pending.id)();
    ASSERT_GT(seen.size(), before);
    EXPECT_TRUE(seen[before].pending) << "the record turns pending again";
    EXPECT_EQ(seen[before].id, pending.id);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !seen.back().pending; }, 30));
    const AskedAnswer done = seen.back();
    EXPECT_EQ(done.id, pending.id);
    EXPECT_FALSE(done.failed) << done.answer;
    EXPECT_EQ(done.answer, "Grok: agreed, ship it.");
    EXPECT_EQ(Asker::retries().count(pending.id), 0u) << "an answer that went through leaves no retry";
    ASSERT_EQ(chats(xai).size(), 1u);
    EXPECT_NE(chats(xai).front().body.find("is the token check right?"), std::string::npos);
    auto kept = stored();
    ASSERT_EQ(kept.size(), 1u) << "one record, replaced in place";
    EXPECT_EQ(kept[0].id, pending.id);

    auto ui = table().ui(session->id);
    ASSERT_TRUE(ui);
    std::vector<std::string> toasts;
    auto watch = ui->toastText.changed().connect([&](const std::optional<std::string>& t) {
        if (t) toasts.push_back(*t);
    });
    session->takeForClaude();
    Asker::sendToClaude(done, *session);
    Asker::sendToClaude(done, *session);
    watch.disconnect();
    const auto queued = session->takeForClaude();
    ASSERT_EQ(queued.size(), 2u);
    for (const auto& q : queued) EXPECT_NE(q.find("agreed, ship it."), std::string::npos) << q;
    EXPECT_EQ(toasts, (std::vector<std::string>(2, "Claude will see it with your next message")));
    EXPECT_EQ(stored().front().sentToClaude, std::nullopt) << "the record itself is not changed";
}

// Claude read the project's .env out loud, then the user named the guests: whatever the share gate
// refuses is taken out of what each provider gets, and what the user asked still goes.
TEST_F(ProviderGuests, WhatClaudeReadOutOfTheProjectNeverReachesAProvider) {
    struct Row {
        const char* kind;
        std::string line, secret;  // the line Claude wrote; the part of it that must not leave
    };
    const std::string pass = "pw" + randomHex().substr(0, 10);
    const std::string stripe = Text::join({"sk", "live", randomHex()}, "_");
    const std::string urlPass = "u" + randomHex().substr(0, 12);
    const std::string token = randomHex() + "a1";
    const std::vector<Row> rows = {
        {"a Stripe key", "STRIPE_SECRET_KEY=" + stripe, stripe},
        {"a password in the file", "DB_PASSWORD=" + pass, pass},
        {"a quoted password in code", "const DB_PASSWORD = \"" + pass + "x\";", pass + "x"},
        {"a login in a web address", "DATABASE_URL=postgres://shop:" + urlPass + "@db.internal:5432/shop", urlPass},
        {"a token", "AUTH_TOKEN: \"" + token + "\"", token},
    };
    std::string said = "Your .env holds:";
    for (const auto& r : rows) said += "\n" + r.line;
    const std::string transcript = files / "env-transcript.jsonl";
    auto record = [](const char* type, const char* at, const std::string& text) {
        JSONValue content = JSONValue::array({JSONValue::object({{"type", "text"}, {"text", text}})});
        return JSONValue::object({{"type", type}, {"timestamp", at},
                                  {"message", JSONValue::object({{"role", type}, {"content", content}})}}).json() + "\n";
    };
    writeFile(transcript, record("user", "2026-12-16T09:00:00.000Z", "what is in .env?") +
                              record("assistant", "2026-12-16T09:00:05.000Z", said));
    session->followedTranscript = transcript;

    const std::string prompt = "@grok @gemini which of these do we rotate first? mine is DB_PASSWORD=" + pass + "y";
    auto mentioned = Asker::mentioned(prompt, engine());
    std::optional<std::vector<AskedAnswer>> finished;
    Asker::askMentions(prompt, mentioned.guests, *session, [&](std::vector<AskedAnswer> a) { finished = std::move(a); });
    ASSERT_TRUE(MainQueue::runUntil([&] { return finished.has_value(); }, 30));
    for (const auto* server : {&xai, &gemini}) {
        ASSERT_EQ(chats(*server).size(), 1u) << server->realOrigin();
        const std::string body = chats(*server).front().body;
        EXPECT_NE(body.find("which of these do we rotate first?"), std::string::npos) << body;
        EXPECT_NE(body.find("STRIPE_SECRET_KEY="), std::string::npos) << "the names stay: " << body;
        for (const auto& r : rows) EXPECT_EQ(everything(*server).find(r.secret), std::string::npos) << r.kind << "\n" << body;
        EXPECT_EQ(body.find(pass + "y"), std::string::npos) << "the user's own message too";
    }
    EXPECT_NE(readFile(Paths::logFile()).find("secrets-removed="), std::string::npos);
}

}  // namespace
}  // namespace tarvish::test
