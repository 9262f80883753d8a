// Pushes, clears, the badge and the live card, posted to a stand-in of the maker's service on
// the virtual clock. The sealed parts are opened with the link key, as the phone would.
#include <gtest/gtest.h>

#include <filesystem>

#include "PhoneLinkFixture.hpp"
#include "phone/PhoneText.hpp"
#include "platform/Paths.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class PhonePushesTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::useVirtualClock();
        std::filesystem::create_directories(Paths::tarvishDir());  // where the trace log goes
        rig.link->start();
        MainQueue::runUntil([&] { return rig.link->running(); }, 5);
        MainQueue::drain();
    }
    void TearDown() override { MainQueue::useRealClock(); }

    // The bodies posted to the service under `path` since the last look, oldest first.
    std::vector<JSONValue> posted(const std::string& path) {
        std::vector<JSONValue> out;
        for (auto it = rig.http.calls.begin(); it != rig.http.calls.end();) {
            if (it->exchange.url == "https://relay.example" + path) {
                EXPECT_EQ(it->exchange.method, "POST");
                EXPECT_EQ(it->exchange.timeoutSeconds, 60);
                out.push_back(*JSONValue::parse(*it->exchange.body));
                it = rig.http.calls.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }
    JSONValue opened(const JSONValue& body) {
        auto frame = body.stringAt("sealed");
        EXPECT_TRUE(frame);
        auto open = PhoneFrames::open(rig.key(), frame.value_or(""));
        EXPECT_TRUE(open) << "sealed under the link key";
        return open ? open->message : JSONValue::object({});
    }
    std::vector<std::string> ids(const JSONValue& body) {
        std::vector<std::string> out;
        for (const auto& id : *body["ids"]->arrayItems()) out.push_back(*id.string());
        return out;
    }

    LinkRig rig;
};

JSONValue todo(std::initializer_list<std::pair<const std::string, JSONValue>> fields) { return JSONValue(JSONValue::Object(fields)); }

}  // namespace

// Which waiting to-dos a cycle pushes: Claude's own asks at once; one with a "live" key, and the
// bar's, only once they waited 60 s by their "at"; never one without a text id, one that is not
// waiting, or one pushed before.
TEST(PhonePushCycle, WhoIsPushedWhen) {
    MainQueue::useVirtualClock();
    const double now = 1.8e12;
    struct Row {
        const char* name;
        JSONValue todo;
        bool pushed;
    } rows[] = {
        {"Claude's ask", todo({{"id", "a"}, {"from", "claude"}, {"state", "waiting"}}), true},
        {"Claude's live ask, new", todo({{"id", "a"}, {"from", "claude"}, {"state", "waiting"}, {"live", true}, {"at", now - 59999}}), false},
        {"Claude's live ask, a minute old", todo({{"id", "a"}, {"from", "claude"}, {"state", "waiting"}, {"live", true}, {"at", now - 60000}}), true},
        {"Claude's live ask without at", todo({{"id", "a"}, {"from", "claude"}, {"state", "waiting"}, {"live", JSONValue()}}), false},
        {"the bar's, new", todo({{"id", "b"}, {"from", "bar"}, {"state", "waiting"}, {"at", now - 1000}}), false},
        {"the bar's, a minute old", todo({{"id", "b"}, {"from", "bar"}, {"state", "waiting"}, {"at", now - 60000}}), true},
        {"the bar's without at", todo({{"id", "b"}, {"from", "bar"}, {"state", "waiting"}}), false},
        {"running", todo({{"id", "c"}, {"from", "claude"}, {"state", "running"}}), false},
        {"no state", todo({{"id", "c"}, {"from", "claude"}}), false},
        {"no text id", todo({{"id", 7}, {"from", "claude"}, {"state", "waiting"}}), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LinkRig rig;
        rig.millis = now;
        rig.start();
        rig.messages->waiting = {row.todo};
        rig.link->notifyTodos();
        auto pushes = std::count_if(rig.http.calls.begin(), rig.http.calls.end(),
                                    [](const auto& c) { return c.exchange.url.ends_with("/api/phone/apns-push"); });
        EXPECT_EQ(pushes, row.pushed ? 1 : 0);
        rig.link->notifyTodos();
        auto again = std::count_if(rig.http.calls.begin(), rig.http.calls.end(),
                                   [](const auto& c) { return c.exchange.url.ends_with("/api/phone/apns-push"); });
        EXPECT_EQ(again, pushes) << "an id is pushed once";
    }
    MainQueue::useRealClock();
}

// What one push carries: the plain fields the service reads, and the sealed payload with its
// cuts, the delivery and a short copy; the update to-do goes under its version.
TEST_F(PhonePushesTest, PushBodies) {
    const std::string longText(400, 'q');
    rig.messages->ready = "42";
    rig.messages->script = {todo({{"id", "a"}, {"from", "claude"}, {"state", "waiting"}}),
                            todo({{"id", "x"}, {"from", "claude"}})};
    rig.messages->waiting = {
        todo({{"id", "mac/update"}, {"action", "updateApp"}, {"from", "claude"}, {"state", "waiting"}, {"question", "We need to update Tarvish"}}),
        todo({{"id", "a"}, {"from", "claude"}, {"state", "waiting"}, {"question", longText}, {"cta", longText},
              {"detail", longText}, {"project", longText}, {"path", longText}, {"action", longText}, {"session", longText},
              {"category", "TODO_ALLOW"}, {"delivery", JSONValue::object({{"tap", "run"}, {"allow", true}})}}),
        todo({{"id", "short"}, {"from", "claude"}, {"state", "waiting"},
              {"delivery", JSONValue::object({{"tap", "copy"}, {"copy", "6C0F-D3E9"}})}, {"category", "TODO_OPEN"}}),
        todo({{"id", "long"}, {"from", "claude"}, {"state", "waiting"},
              {"delivery", JSONValue::object({{"tap", "copy"}, {"copy", std::string(1501, 'x')}})}}),
        todo({{"id", "edge"}, {"from", "claude"}, {"state", "waiting"},
              {"delivery", JSONValue::object({{"tap", "copy"}, {"copy", std::string(1500, 'y')}})}}),
    };
    rig.link->notifyTodos();
    auto pushes = posted("/api/phone/apns-push");
    ASSERT_EQ(pushes.size(), 5u);
    const std::string box = PhoneFrames::relayBox(rig.key());
    for (const auto& p : pushes) {
        EXPECT_EQ(p.stringAt("box"), box);
        EXPECT_EQ(p.numberAt("badge"), 2) << "the core script's list: Claude's waiting asks, a missing state counting";
        EXPECT_EQ(opened(p).stringAt("id"), p.stringAt("id"));
    }

    EXPECT_EQ(pushes[0].stringAt("id"), "mac/update/42");
    EXPECT_EQ(pushes[0].stringAt("category"), "TODO_OPEN");
    EXPECT_EQ(opened(pushes[0])["delivery"]->json(), R"({"tap":"run","unlock":true})");

    auto a = opened(pushes[1]);
    EXPECT_EQ(pushes[1].stringAt("category"), "TODO_ALLOW");
    for (auto [key, n] : std::vector<std::pair<std::string, size_t>>{{"question", 160}, {"cta", 24}, {"detail", 300}, {"project", 60},
                                                                     {"path", 300}, {"action", 24}, {"session", 80}})
        EXPECT_EQ(a.stringAt(key), std::string(n, 'q')) << key;
    EXPECT_EQ(a["delivery"]->json(), R"({"allow":true,"tap":"run"})");
    EXPECT_FALSE(a["copy"]);
    EXPECT_EQ(pushes[1].stringAt("question"), std::nullopt) << "the question travels sealed only";

    auto shortCopy = opened(pushes[2]);
    EXPECT_EQ(shortCopy.stringAt("copy"), "6C0F-D3E9");
    EXPECT_EQ(shortCopy["delivery"]->stringAt("copy"), "6C0F-D3E9");
    auto longCopy = opened(pushes[3]);
    EXPECT_FALSE(longCopy["copy"]);
    EXPECT_FALSE(longCopy["delivery"]->stringAt("copy"));
    EXPECT_EQ(pushes[3].stringAt("category"), "TODO_OPEN");
    EXPECT_EQ(opened(pushes[4]).stringAt("copy"), std::string(1500, 'y')) << "1,500 characters still ride";
    EXPECT_EQ(a.stringAt("question")->size(), 160u);
    EXPECT_EQ(a.stringAt("cta"), std::string(24, 'q'));
}

// A to-do that stops waiting is cleared at the next cycle with the new badge; of 60 gone at once
// a clear carries 50 and the other 10 go with the next clear.
TEST_F(PhonePushesTest, ClearsFollowAndCarryAtMostFifty) {
    rig.messages->waiting = {todo({{"id", "a"}, {"from", "claude"}, {"state", "waiting"}})};
    rig.messages->script = rig.messages->waiting;
    rig.link->notifyTodos();
    EXPECT_EQ(posted("/api/phone/apns-push").size(), 1u);
    rig.messages->waiting.clear();
    rig.messages->script.clear();
    rig.link->notifyTodos();
    auto clears = posted("/api/phone/apns-clear");
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(ids(clears[0]), std::vector<std::string>{"a"});
    EXPECT_EQ(clears[0].numberAt("badge"), 0);
    EXPECT_EQ(clears[0].stringAt("box"), PhoneFrames::relayBox(rig.key()));
    rig.link->notifyTodos();
    EXPECT_TRUE(posted("/api/phone/apns-clear").empty()) << "cleared once";

    for (int i = 0; i < 60; ++i)
        rig.messages->waiting.push_back(todo({{"id", "t" + std::to_string(100 + i)}, {"from", "claude"}, {"state", "waiting"}}));
    rig.link->notifyTodos();
    EXPECT_EQ(posted("/api/phone/apns-push").size(), 60u);
    rig.messages->waiting.clear();
    rig.link->notifyTodos();
    clears = posted("/api/phone/apns-clear");
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(ids(clears[0]).size(), 50u);
    EXPECT_EQ(rig.link->onPhone().size(), 10u) << "the rest wait for the next clear";
    const std::string log = readFile(Paths::logFile());
    EXPECT_NE(log.find("phone notifications: clearing 60 handled"), std::string::npos);
    rig.link->notifyTodos();
    clears = posted("/api/phone/apns-clear");
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(ids(clears[0]).size(), 10u);
    EXPECT_TRUE(rig.link->onPhone().empty());
}

// Past 500 pushed ids the record is rebuilt from the current list: what is listed then counts as
// pushed, waiting or not.
TEST_F(PhonePushesTest, TheRecordIsRebuiltPastFiveHundred) {
    for (int i = 0; i < 501; ++i)
        rig.messages->waiting.push_back(todo({{"id", "n" + std::to_string(i)}, {"from", "claude"}, {"state", "waiting"}}));
    rig.messages->waiting.push_back(todo({{"id", "later"}, {"from", "bar"}, {"state", "waiting"}}));  // no "at": never due
    rig.link->notifyTodos();
    EXPECT_EQ(posted("/api/phone/apns-push").size(), 501u);
    EXPECT_EQ(rig.link->notified().size(), 502u);
    EXPECT_TRUE(rig.link->notified().count("later"));
    rig.messages->waiting.back() = todo({{"id", "later"}, {"from", "claude"}, {"state", "waiting"}});
    rig.link->notifyTodos();
    EXPECT_TRUE(posted("/api/phone/apns-push").empty()) << "it counts as pushed since the rebuild";
}

// The live card through its states, as the link's 1 s loop keeps it: shown, moved on, grown,
// cleared, shown again, ended.
TEST_F(PhonePushesTest, CardSequence) {
    auto waiting = [](const std::string& id) { return todo({{"id", id}, {"state", "waiting"}, {"question", "Q " + id}}); };
    struct Step {
        const char* name;
        std::optional<std::vector<JSONValue>> list;  // none: as before
        double wait;                                 // seconds on the virtual clock
        std::optional<std::string> event;            // what was posted meanwhile, if anything
        int more;
        bool fresh;
        std::string todo;
    } steps[] = {
        {"three wait", std::vector<JSONValue>{waiting("a"), waiting("b"), waiting("c")}, 1, "show", 2, true, "a"},
        {"the same for a while", std::nullopt, 30, std::nullopt, 0, false, ""},
        {"the first answered", std::vector<JSONValue>{waiting("b"), waiting("c")}, 1, "show", 1, true, "b"},
        {"one more behind it", std::vector<JSONValue>{waiting("b"), waiting("c"), waiting("d")}, 1, "show", 2, false, "b"},
        {"a running one never shows",
         std::vector<JSONValue>{todo({{"id", "r"}, {"state", "running"}}), waiting("b"), waiting("c"), waiting("d")}, 1,
         std::nullopt, 0, false, ""},
        {"nothing waits", std::vector<JSONValue>{}, 1, "clear", 0, false, ""},
        {"still nothing", std::nullopt, 1800, std::nullopt, 0, false, ""},
        {"one arrives within the hour", std::vector<JSONValue>{waiting("e")}, 1, "show", 0, true, "e"},
        {"nothing again", std::vector<JSONValue>{}, 1, "clear", 0, false, ""},
        {"an hour to the second", std::nullopt, 3600, std::nullopt, 0, false, ""},
        {"past the hour", std::nullopt, 1, "end", 0, false, ""},
        {"then nothing", std::nullopt, 7200, std::nullopt, 0, false, ""},
    };
    posted("/api/phone/apns-live");
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.list) rig.messages->waiting = *step.list;
        MainQueue::advance(step.wait);
        auto cards = posted("/api/phone/apns-live");
        if (!step.event) {
            EXPECT_TRUE(cards.empty());
            continue;
        }
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0].stringAt("event"), step.event);
        EXPECT_EQ(cards[0].numberAt("more"), step.more);
        EXPECT_EQ(cards[0].boolAt("fresh"), step.fresh);
        EXPECT_EQ(cards[0].stringAt("box"), PhoneFrames::relayBox(rig.key()));
        if (*step.event == "show") {
            EXPECT_EQ(opened(cards[0]).stringAt("id"), step.todo);
            EXPECT_EQ(cards[0].stringAt("tid"), step.todo);
            EXPECT_EQ(cards[0].stringAt("q"), "Q " + step.todo);
        } else {
            EXPECT_FALSE(cards[0]["sealed"]);
            EXPECT_FALSE(cards[0]["tid"]);
        }
    }
}

// The card's payload cuts and its plain copies; a to-do without a call to action gives empty
// text in both; the answer reaches the trace log.
TEST_F(PhonePushesTest, CardPayload) {
    rig.messages->waiting = {todo({{"id", std::string(100, 'i')}, {"state", "waiting"}, {"question", std::string(200, 'q')},
                                   {"detail", std::string(200, 'd')}, {"project", std::string(50, 'p')},
                                   {"path", std::string(250, '/')}, {"action", "run"}, {"session", "s1"}})};
    rig.link->syncCard();
    auto cards = posted("/api/phone/apns-live");
    ASSERT_EQ(cards.size(), 1u);
    auto card = opened(cards[0]);
    EXPECT_EQ(card.stringAt("id"), std::string(80, 'i'));
    EXPECT_EQ(card.stringAt("question"), std::string(120, 'q'));
    EXPECT_EQ(cards[0].stringAt("q"), card.stringAt("question"));
    EXPECT_EQ(card.stringAt("cta"), "");
    EXPECT_EQ(cards[0].stringAt("cta"), "");
    EXPECT_EQ(card.stringAt("detail"), std::string(160, 'd'));
    EXPECT_EQ(card.stringAt("project"), std::string(40, 'p'));
    EXPECT_EQ(cards[0].stringAt("project"), std::string(40, 'p'));
    EXPECT_EQ(card.stringAt("path"), std::string(200, '/'));
    EXPECT_EQ(card.stringAt("state"), "waiting");
    EXPECT_EQ(card["delivery"]->json(), R"({"tap":"run","unlock":true})");
    EXPECT_EQ(cards[0].stringAt("tid"), std::string(80, 'i'));

    // The answer, on the main thread, goes to the trace log with the first 160 characters.
    rig.messages->waiting.clear();
    rig.link->syncCard();
    ASSERT_FALSE(rig.http.calls.empty());
    auto call = rig.http.calls.back();
    rig.http.calls.pop_back();
    call.done(Http::Response{200, std::string(200, 'o'), ""});
    const std::string log = readFile(Paths::logFile());
    EXPECT_NE(log.find("card: clear fresh=false more=0 todo=- \u2192 200 " + std::string(160, 'o') + "\n"), std::string::npos);
}

// A phone's hello asks for a quiet update look and shows the card again; unpairing forgets what
// was pushed.
TEST_F(PhonePushesTest, HelloAndUnpair) {
    rig.messages->waiting = {todo({{"id", "a"}, {"from", "claude"}, {"state", "waiting"}})};
    rig.link->syncCard();
    rig.link->notifyTodos();
    EXPECT_EQ(posted("/api/phone/apns-live").size(), 1u);
    rig.link->syncCard();
    EXPECT_TRUE(posted("/api/phone/apns-live").empty());
    auto phone = rig.host->connect();
    phone->arrive(rig.seal(msg("hello")));
    EXPECT_EQ(rig.messages->quietChecks, 1);
    rig.link->syncCard();
    auto again = posted("/api/phone/apns-live");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].boolAt("fresh"), false) << "the same to-do as before";
    EXPECT_EQ(rig.link->notified().size(), 1u);
    rig.link->unpair();
    EXPECT_TRUE(rig.link->notified().empty());
}

// No service address, or no key: nothing is posted, and the record moves on all the same.
TEST_F(PhonePushesTest, NoServiceSendsNothing) {
    rig.base.reset();
    rig.http.calls.clear();
    rig.messages->waiting = {todo({{"id", "a"}, {"from", "claude"}, {"state", "waiting"}})};
    rig.link->notifyTodos();
    rig.link->syncCard();
    EXPECT_TRUE(rig.http.calls.empty());
    EXPECT_TRUE(rig.link->notified().count("a"));
    EXPECT_TRUE(rig.link->cardShown());
}

// The link's second, with a phone connected: an outbox entry typed into a tab that no phone
// shows is tied to its chat line, and one that never showed is reported failed to every phone,
// once.
TEST_F(PhonePushesTest, TheSecondBindsTheOutboxAndReportsFailures) {
    auto phone = rig.host->connect();
    phone->arrive(rig.seal(msg("hello")));
    const double now = PhoneOutbox::clock();
    ASSERT_TRUE(rig.outbox.receive("c1", "s1", "/projects/s1", "ship the release notes today", now));
    rig.outbox.typed("c1", now);
    ASSERT_TRUE(rig.outbox.receive("c2", "s2", "/projects/s2", "never shows", now - 40));
    rig.outbox.typed("c2", now - 40);
    rig.messages->chatLines = {JSONValue::object({{"id", "u1"}, {"role", "user"}, {"text", "ship the release notes today"}})};
    const size_t before = phone->sent.size();
    MainQueue::advance(1);
    EXPECT_EQ(rig.outbox.state("c1"), "sent");
    std::vector<std::string> failed;
    for (size_t i = before; i < phone->sent.size(); ++i)
        if (auto m = rig.message(phone->sent[i]); m && m->stringAt("t") == "msg") {
            EXPECT_EQ(m->stringAt("state"), "failed");
            EXPECT_EQ(m->stringAt("session"), "s2");
            failed.push_back(m->stringAt("cid").value_or(""));
        }
    EXPECT_EQ(failed, std::vector<std::string>{"c2"});
    const size_t after = phone->sent.size();
    MainQueue::advance(1);
    for (size_t i = after; i < phone->sent.size(); ++i) EXPECT_NE(rig.message(phone->sent[i])->stringAt("t"), "msg");
}
