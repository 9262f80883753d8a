#include "phone/PhoneLink.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "PhoneLinkFixture.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class PhoneLinkTest : public ::testing::Test {
protected:
    void SetUp() override { MainQueue::useVirtualClock(); }
    void TearDown() override { MainQueue::useRealClock(); }
};

}  // namespace

// What one phone sends, and what becomes of its connection.
TEST_F(PhoneLinkTest, ReceiveTable) {
    struct Row {
        const char* name;
        std::function<void(LinkRig&, FakeConnection&)> send;
        bool stays;                       // the connection stays open and listed
        std::vector<std::string> answer;  // kinds of the messages sent back
        bool ready;
    } rows[] = {
        {"hello", [](LinkRig& r, FakeConnection& c) { c.arrive(r.seal(msg("hello"))); }, true, {"sessions", "todos"}, true},
        {"ping", [](LinkRig& r, FakeConnection& c) { c.arrive(r.seal(msg("ping"))); }, true, {}, false},
        {"unknown kind", [](LinkRig& r, FakeConnection& c) { c.arrive(r.seal(msg("fly"))); }, true, {}, false},
        {"no kind", [](LinkRig& r, FakeConnection& c) { c.arrive(r.seal(JSONValue::object({{"t", JSONValue(3)}}))); },
         true, {}, false},
        {"another key",
         [](LinkRig&, FakeConnection& c) { c.arrive(*PhoneFrames::seal(std::string(32, 'x'), msg("hello"))); }, false,
         {}, false},
        {"not base64url", [](LinkRig&, FakeConnection& c) { c.arrive("hello there"); }, false, {}, false},
        {"binary is skipped", [](LinkRig& r, FakeConnection& c) { c.arrive(r.seal(msg("hello")), false); }, true, {},
         false},
        {"invalid UTF-8 is skipped", [](LinkRig&, FakeConnection& c) { c.arrive("\xff\xfe", true); }, true, {}, false},
        {"a replayed frame",
         [](LinkRig& r, FakeConnection& c) {
             auto frame = r.seal(msg("ping"));
             c.arrive(frame);
             c.arrive(frame);
         },
         false, {}, false},
        {"our own frame sent back",
         [](LinkRig& r, FakeConnection& c) {
             c.arrive(r.seal(msg("hello")));
             auto ours = c.sent.front();
             c.sent.clear();
             c.arrive(ours);
         },
         false, {}, true},
        {"open an ended session",
         [](LinkRig& r, FakeConnection& c) { c.arrive(r.seal(msg("open", {{"session", JSONValue("gone")}}))); }, true,
         {"error"}, false},
        {"open a session", [](LinkRig& r, FakeConnection& c) { c.arrive(r.seal(msg("open", {{"session", JSONValue("s1")}}))); },
         true, {"chat", "bar"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LinkRig rig;
        rig.start();
        auto c = rig.host->connect();
        ASSERT_EQ(rig.link->clients().size(), 1u);
        row.send(rig, *c);
        EXPECT_EQ(!c->closed, row.stays);
        EXPECT_EQ(rig.link->clients().size(), row.stays ? 1u : 0u);
        EXPECT_EQ(rig.kinds(*c), row.answer);
        if (row.stays) EXPECT_EQ(rig.link->clients().front()->ready, row.ready);
        EXPECT_EQ(rig.link->connectedCount(), row.stays && row.ready ? 1 : 0);
    }
}

TEST_F(PhoneLinkTest, EndedSessionErrorAndHelloAfterOpen) {
    LinkRig rig;
    rig.start();
    auto c = rig.host->connect();
    c->arrive(rig.seal(msg("open", {{"session", JSONValue("gone")}})));
    ASSERT_EQ(c->sent.size(), 1u);
    EXPECT_EQ(rig.message(c->sent[0])->stringOr("message"), "That session has ended.");
    c->arrive(rig.seal(msg("open", {{"session", JSONValue("s2")}})));
    c->arrive(rig.seal(msg("hello")));
    EXPECT_EQ(rig.kinds(*c, 1), (std::vector<std::string>{"chat", "bar", "sessions", "todos", "chat", "bar"}));
    EXPECT_EQ(rig.message(c->sent.back())->stringOr("session"), "s2");
}

// A ready phone gets each slot once, again when it changes, and in full after a new hello.
TEST_F(PhoneLinkTest, SendsOnlyWhatChanged) {
    LinkRig rig;
    rig.start();
    auto a = rig.host->connect();
    auto b = rig.host->connect();
    auto idle = rig.host->connect();  // connected, never says hello
    a->arrive(rig.seal(msg("hello")));
    a->arrive(rig.seal(msg("open", {{"session", JSONValue("s1")}})));
    b->arrive(rig.seal(msg("hello")));
    b->arrive(rig.seal(msg("open", {{"session", JSONValue("s2")}})));
    const size_t aBefore = a->sent.size(), bBefore = b->sent.size();
    MainQueue::advance(3.0);  // three ticks
    EXPECT_EQ(a->sent.size(), aBefore);
    EXPECT_EQ(b->sent.size(), bBefore);

    rig.messages->sessionsText = "two";
    MainQueue::advance(1.0);
    EXPECT_EQ(rig.kinds(*a, aBefore), std::vector<std::string>{"sessions"});
    EXPECT_EQ(rig.kinds(*b, bBefore), std::vector<std::string>{"sessions"});
    EXPECT_TRUE(idle->sent.empty());

    // The bar slot is per phone: each gets its own open session's bar.
    EXPECT_EQ(rig.message(a->sent[aBefore - 1])->stringOr("session"), "s1");
    EXPECT_EQ(rig.message(b->sent[bBefore - 1])->stringOr("session"), "s2");

    const size_t again = a->sent.size();
    a->arrive(rig.seal(msg("hello")));
    EXPECT_EQ(rig.kinds(*a, again), (std::vector<std::string>{"sessions", "todos", "chat", "bar"}));
    EXPECT_EQ(rig.link->connectedCount(), 2);
}

// Anyone on the network may connect, but only a phone holding the key says hello: connections
// that have not said it are few (the oldest goes when one more comes) and go after a short
// deadline, while phones that said hello are never limited, however many idle ones crowd in.
TEST_F(PhoneLinkTest, IdleConnectionsCannotLockPhonesOut) {
    LinkRig rig;
    rig.start();
    std::vector<std::shared_ptr<FakeConnection>> phones, idle;
    for (int i = 0; i < 3; ++i) {
        phones.push_back(rig.host->connect());
        phones.back()->arrive(rig.seal(msg("hello")));
    }
    for (int i = 0; i < 200; ++i) idle.push_back(rig.host->connect());
    const auto open = [](const auto& list) {
        return std::count_if(list.begin(), list.end(), [](const auto& c) { return !c->closed; });
    };
    EXPECT_EQ(open(idle), static_cast<long>(PhoneLink::maxWaiting));
    EXPECT_FALSE(idle.back()->closed) << "the newest stays, the oldest went";
    EXPECT_EQ(open(phones), 3);

    // A paired phone connecting now gets in and stays.
    auto late = rig.host->connect();
    late->arrive(rig.seal(msg("hello")));
    EXPECT_EQ(rig.kinds(*late), (std::vector<std::string>{"sessions", "todos"}));

    // The deadline runs from each connection's start: just before it all still wait, after it
    // only the phones are left.
    MainQueue::advance(PhoneLink::helloSeconds - 0.5);
    EXPECT_EQ(open(idle), static_cast<long>(PhoneLink::maxWaiting - 1));
    MainQueue::advance(1.0);
    EXPECT_EQ(open(idle), 0);
    EXPECT_EQ(open(phones), 3);
    EXPECT_FALSE(late->closed);
    EXPECT_EQ(rig.link->clients().size(), 4u);

    // Many phones at once: every one that says hello stays.
    std::vector<std::shared_ptr<FakeConnection>> many;
    for (size_t i = 0; i < 2 * PhoneLink::maxWaiting; ++i) {
        many.push_back(rig.host->connect());
        many.back()->arrive(rig.seal(msg("hello")));
    }
    MainQueue::advance(PhoneLink::helloSeconds + 1);
    EXPECT_EQ(open(many), static_cast<long>(2 * PhoneLink::maxWaiting));
    EXPECT_EQ(rig.link->connectedCount(), static_cast<int>(4 + 2 * PhoneLink::maxWaiting));
}

TEST_F(PhoneLinkTest, StartTwiceThenUnpair) {
    LinkRig rig;
    rig.start();
    rig.start();
    EXPECT_EQ(rig.host->listens, 1);
    EXPECT_EQ(rig.host->advertised, rig.defaults.getString("phoneHostId"));
    EXPECT_EQ(rig.host->advertised.size(), 16u);
    ASSERT_NE(rig.link->relay(), nullptr);
    EXPECT_EQ(rig.http.calls.size(), 1u);  // one pull in flight
    EXPECT_TRUE(rig.defaults.getBool("phoneLinkOn"));
    const std::string oldKey = rig.key();
    const std::string oldBox = rig.link->relay()->box();
    EXPECT_EQ(oldBox, PhoneFrames::relayBox(oldKey));

    auto c = rig.host->connect();
    c->arrive(rig.seal(msg("hello")));
    rig.link->relay()->client->sendFrame(std::string(10, 'f'));
    rig.link->unpair();
    // The key goes on a worker; its state is read under the key's lock.
    MainQueue::runUntil([&] { return rig.link->keyState() == LinkKey::State::unknown; }, 5);
    EXPECT_TRUE(c->closed);
    EXPECT_TRUE(rig.link->clients().empty());
    EXPECT_EQ(rig.link->relay(), nullptr);
    EXPECT_FALSE(rig.defaults.getBool("phoneLinkOn", true));
    EXPECT_TRUE(rig.store->items.empty());
    EXPECT_EQ(rig.link->connectedCount(), 0);
    // The pull and the post answered late find the relay gone: no new round, no new post.
    ASSERT_EQ(rig.http.calls.size(), 2u);
    rig.http.answer(200, R"({"last":"1","frames":[]})");
    rig.http.answer(200);
    EXPECT_TRUE(rig.http.calls.empty());

    // Started again: a new key, a new mailbox; the old key's frames no longer open.
    rig.start();
    ASSERT_NE(rig.link->relay(), nullptr);
    EXPECT_NE(rig.key(), oldKey);
    EXPECT_NE(rig.link->relay()->box(), oldBox);
    auto d = rig.host->connect();
    d->arrive(*PhoneFrames::seal(oldKey, msg("hello")));
    EXPECT_TRUE(d->closed);
}

// The relay, the watches and the timers run when no listener could be made, and without a
// readable key nothing is sealed and no key is made.
TEST_F(PhoneLinkTest, StartWithoutListenerOrKey) {
    {
        LinkRig rig;
        rig.host->port = 0;
        rig.start();
        EXPECT_EQ(rig.link->port(), 0);
        ASSERT_NE(rig.link->relay(), nullptr);
        EXPECT_TRUE(rig.link->running());
        EXPECT_TRUE(rig.host->advertised.empty());
    }
    {
        LinkRig rig;
        rig.store->unreadable = true;
        rig.start();
        EXPECT_EQ(rig.link->keyState(), LinkKey::State::unavailable);
        EXPECT_EQ(rig.link->relay(), nullptr);
        EXPECT_EQ(rig.store->writes, 0);
        EXPECT_FALSE(rig.link->sealFrame(msg("ping")));
        std::optional<std::optional<std::string>> url;
        rig.link->pairingURL([&](std::optional<std::string> u) { url = u; });
        MainQueue::runUntil([&] { return url.has_value(); }, 5);
        ASSERT_TRUE(url.has_value());
        EXPECT_FALSE(url->has_value());
    }
}

TEST_F(PhoneLinkTest, PairingLinkCarriesTheKey) {
    LinkRig rig;
    std::optional<std::string> url;
    rig.link->pairingURL([&](std::optional<std::string> u) { url = u; });
    MainQueue::runUntil([&] { return url.has_value(); }, 5);
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, "tarvish://pair?host=" + rig.defaults.getString("phoneHostId") + "&k=" + rig.store->items.at("link") +
                        "&n=Tom%20%26%20Jerry");
}

TEST_F(PhoneLinkTest, SentFromPhoneWithinAMinute) {
    LinkRig rig;
    rig.link->typedOnPhone("ship\u00a0 it\n");
    MainQueue::advance(59);
    EXPECT_TRUE(rig.link->sentFromPhone("ship it"));
    EXPECT_FALSE(rig.link->sentFromPhone("ship it now"));
    MainQueue::advance(2);
    EXPECT_FALSE(rig.link->sentFromPhone("ship it"));
}

// A message typed on the phone: typed once per cid, answered with its state, cancelled while
// it can be.
TEST_F(PhoneLinkTest, SendAndCancel) {
    LinkRig rig;
    rig.start();
    auto c = rig.host->connect();
    auto say = [&](JSONValue m) {
        const size_t from = c->sent.size();
        c->arrive(rig.seal(m));
        std::vector<std::string> states;
        for (size_t i = from; i < c->sent.size(); ++i) {
            auto opened = rig.message(c->sent[i]);
            states.push_back(opened->stringOr("t") + ":" + opened->stringOr("state"));
        }
        return states;
    };
    auto send = [](const std::string& session, const std::string& text, const std::string& cid) {
        JSONValue::Object o{{"t", JSONValue("send")}, {"session", JSONValue(session)}, {"text", JSONValue(text)}};
        if (!cid.empty()) o["cid"] = JSONValue(cid);
        return JSONValue(std::move(o));
    };
    struct Row {
        const char* name;
        JSONValue message;
        std::vector<std::string> answer;
        size_t typedCount;  // texts typed so far
    } rows[] = {
        {"no tab", send("gone", "hi", "c0"), {}, 0},
        {"empty text", send("s1", "", "c0"), {}, 0},
        {"text not text", msg("send", {{"session", JSONValue("s1")}, {"text", JSONValue(3)}}), {}, 0},
        {"new cid", send("s1", "ship  it\n", "c1"), {"msg:received"}, 1},
        {"same cid again", send("s1", "ship it", "c1"), {"msg:received"}, 1},
        {"no cid", send("s2", "status?", ""), {}, 2},
        {"cancel typed: too late", msg("cancel", {{"session", JSONValue("s1")}, {"cid", JSONValue("c1")}}),
         {"msg:tooLate"}, 2},
        {"cancel unknown", msg("cancel", {{"session", JSONValue("s1")}, {"cid", JSONValue("zz")}}), {"msg:removed"}, 2},
        {"cancel without cid", msg("cancel", {{"session", JSONValue("s1")}}), {}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(say(row.message), row.answer);
        EXPECT_EQ(rig.messages->typedTexts.size(), row.typedCount);
    }
    EXPECT_EQ(rig.messages->typedTexts[0], "s1: ship  it\n");
    EXPECT_TRUE(rig.link->sentFromPhone("ship it"));
    EXPECT_TRUE(rig.outbox.entries().at("c1").typed);

    // A failed message sent again is typed again.
    auto failed = rig.outbox.failed(PhoneOutbox::clock() + 60);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(say(send("s1", "ship it", "c1")), std::vector<std::string>{"msg:received"});
    EXPECT_EQ(rig.messages->typedTexts.size(), 3u);

    // A long text already standing in Claude's chat is not typed: the line binds it.
    const std::string longText = "please deploy the staging build now";
    GDateTime* now = g_date_time_new_now_utc();
    gchar* iso = g_date_time_format_iso8601(now);
    rig.messages->chatLines = {JSONValue::object(
        {{"id", JSONValue("u9")}, {"role", JSONValue("user")}, {"text", JSONValue(longText)}, {"at", JSONValue(iso)}})};
    g_free(iso);
    g_date_time_unref(now);
    // Not typed again: the phone gets the chat that shows it instead.
    EXPECT_EQ(say(send("s1", longText, "c2")), (std::vector<std::string>{"msg:sent", "chat:"}));
    EXPECT_EQ(rig.messages->typedTexts.size(), 3u);

    // Held in Claude Code's queue: cancel takes it back.
    rig.messages->chatLines = {};
    say(send("s2", "wait for me", "c3"));
    JSONValue::Array queued{JSONValue::object({{"id", JSONValue("u10")}, {"role", JSONValue("user")},
                                               {"text", JSONValue("wait for me")}, {"queued", JSONValue(true)}})};
    rig.outbox.bind(queued, "s2", "", PhoneOutbox::clock());
    EXPECT_EQ(say(msg("cancel", {{"session", JSONValue("s2")}, {"cid", JSONValue("c3")}})),
              std::vector<std::string>{"msg:removed"});
    EXPECT_EQ(rig.messages->unqueued, std::vector<std::string>{"s2: wait for me"});
}

// What the phone asks of its to-dos reaches the computer's state; a key saved for one answers
// "valueSaved" through the same phone and then shows every phone what changed, a failed one
// answers alone; cancelling the update skips the version ready now (and pushes).
TEST_F(PhoneLinkTest, ToDosFromThePhone) {
    LinkRig rig;
    rig.start();
    auto c = rig.host->connect();
    c->arrive(rig.seal(msg("hello")));
    auto& fake = *rig.messages;
    struct Row {
        const char* name;
        JSONValue message;
        std::string acted;  // what reached the state; "" when nothing
    } rows[] = {
        {"a tap", msg("todo", {{"id", JSONValue("t1")}, {"copied", JSONValue(true)}}), R"(todo {"copied":true,"id":"t1","t":"todo"})"},
        {"a page or file", msg("todoFile", {{"id", JSONValue("t1")}}), R"(todoFile {"id":"t1","t":"todoFile"})"},
        {"a key", msg("todoValue", {{"id", JSONValue("t1")}, {"value", JSONValue("k")}}),
         R"(todoValue {"id":"t1","t":"todoValue","value":"k"})"},
        {"dismissed", msg("todoCancel", {{"id", JSONValue("t1")}}), R"(todoCancel {"id":"t1","t":"todoCancel"})"},
        {"dismissed without an id", msg("todoCancel"), ""},
        {"dismissed with a number", msg("todoCancel", {{"id", JSONValue(3)}}), ""},
        {"the update skipped", msg("todoCancel", {{"id", JSONValue("mac/update")}}), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fake.acted.clear();
        c->sent.clear();
        c->arrive(rig.seal(row.message));
        EXPECT_EQ(fake.acted, row.acted.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.acted});
        EXPECT_TRUE(c->sent.empty()) << "answered only by the state";
    }

    // The answers of a tap and of a key, however late: a saved key pushes what changed.
    fake.acted.clear();
    fake.replies.clear();
    c->arrive(rig.seal(msg("todo", {{"id", JSONValue("t1")}})));
    c->arrive(rig.seal(msg("todoValue", {{"id", JSONValue("t1")}, {"value", JSONValue("k")}})));
    ASSERT_EQ(fake.replies.size(), 2u);
    c->sent.clear();
    EXPECT_TRUE(fake.replies[0](msg("file", {{"id", JSONValue("t1")}})));
    fake.sessionsText = "changed";
    EXPECT_TRUE(fake.replies[1](msg("valueSaved", {{"todo", JSONValue("t1")}, {"error", JSONValue("No.")}})));
    EXPECT_EQ(rig.kinds(*c), (std::vector<std::string>{"file", "valueSaved"})) << "a failed save pushes nothing";
    c->sent.clear();
    EXPECT_TRUE(fake.replies[1](msg("valueSaved", {{"todo", JSONValue("t1")}})));
    EXPECT_EQ(rig.kinds(*c), (std::vector<std::string>{"valueSaved", "sessions"}));

    // Skipping the update: the version ready now and when; with none ready, no version.
    struct Skip {
        std::string ready;
        std::optional<std::string> stored;
    } skips[] = {{"42", "42"}, {"", std::nullopt}};
    for (const auto& skip : skips) {
        SCOPED_TRACE(skip.ready);
        fake.ready = skip.ready;
        fake.sessionsText = "skipped " + skip.ready;
        rig.millis += 5000;
        c->sent.clear();
        c->arrive(rig.seal(msg("todoCancel", {{"id", JSONValue("mac/update")}})));
        auto stored = rig.defaults.get("updateTodoSkipped");
        EXPECT_EQ(stored ? stored->string() : std::nullopt, skip.stored);
        EXPECT_EQ(rig.defaults.get("updateTodoSkippedAt").value_or(JSONValue()).number(), std::optional<double>(rig.millis / 1000));
        EXPECT_EQ(rig.kinds(*c), std::vector<std::string>{"sessions"}) << "every phone sees the update gone";
    }
}

// A mode asked for a tab goes to the state and the tab's bar follows at once, whatever the mode's
// text; a mode for no tab, or not given as text, does nothing.
TEST_F(PhoneLinkTest, ModesFromThePhone) {
    LinkRig rig;
    rig.start();
    auto c = rig.host->connect();
    c->arrive(rig.seal(msg("open", {{"session", JSONValue("s1")}})));  // the bar slot holds s1's bar already
    struct Row {
        const char* name;
        JSONValue message;
        std::vector<std::string> answer;
        size_t acted;
    } rows[] = {
        {"listen", msg("mode", {{"session", JSONValue("s1")}, {"mode", JSONValue("listen")}}), {"bar"}, 1},
        {"plan", msg("mode", {{"session", JSONValue("s1")}, {"mode", JSONValue("plan")}}), {"bar"}, 2},
        {"another text", msg("mode", {{"session", JSONValue("s1")}, {"mode", JSONValue("fly")}}), {"bar"}, 3},
        {"no tab", msg("mode", {{"session", JSONValue("gone")}, {"mode", JSONValue("auto")}}), {}, 3},
        {"not text", msg("mode", {{"session", JSONValue("s1")}, {"mode", JSONValue(true)}}), {}, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t from = c->sent.size();
        c->arrive(rig.seal(row.message));
        EXPECT_EQ(rig.kinds(*c, from), row.answer);
        EXPECT_EQ(rig.messages->acted.size(), row.acted);
    }
}

// A phone that says hello again after the tab it had open was closed gets the sessions and the
// to-dos only.
TEST_F(PhoneLinkTest, HelloAfterItsTabClosed) {
    LinkRig rig;
    rig.start();
    auto c = rig.host->connect();
    c->arrive(rig.seal(msg("hello")));
    c->arrive(rig.seal(msg("open", {{"session", JSONValue("s2")}})));
    rig.messages->sessions.erase("s2");
    const size_t from = c->sent.size();
    c->arrive(rig.seal(msg("hello")));
    EXPECT_EQ(rig.kinds(*c, from), (std::vector<std::string>{"sessions", "todos"}));
}
