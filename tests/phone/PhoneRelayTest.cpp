#include "phone/PhoneRelay.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include "PhoneLinkFixture.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

class PhoneRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::useVirtualClock();
        rig.start();
        relay = rig.link->relay();
        ASSERT_NE(relay, nullptr);
    }
    void TearDown() override { MainQueue::useRealClock(); }

    std::string query(const Http::Exchange& e) {
        auto q = e.url.find('?');
        return q == std::string::npos ? "" : e.url.substr(q + 1);
    }
    std::string pullFrames(std::initializer_list<std::string> frames, const std::string& last = "7") {
        JSONValue::Array list;
        for (const auto& f : frames) list.emplace_back(f);
        return JSONValue::object({{"last", JSONValue(last)}, {"frames", JSONValue(std::move(list))}}).json();
    }

    LinkRig rig;
    PhoneRelay* relay = nullptr;
};

}  // namespace

TEST_F(PhoneRelayTest, CursorAndFrames) {
    auto first = rig.http.answer(200, pullFrames({rig.seal(msg("hello"))}, "12"));
    EXPECT_EQ(first.url, "https://relay.example/api/relay/pull?" + query(first));
    EXPECT_EQ(query(first), "box=" + relay->box() + "&dir=p2m");
    EXPECT_TRUE(relay->client->ready);
    EXPECT_EQ(rig.link->connectedCount(), 1);
    // The hello's answers are queued and posted at once; the next pull carries the cursor.
    ASSERT_EQ(rig.http.calls.size(), 2u);
    auto post = rig.http.take();
    EXPECT_EQ(post.exchange.method, "POST");
    EXPECT_EQ(post.exchange.url, "https://relay.example/api/relay/send");
    auto body = JSONValue::parse(*post.exchange.body);
    EXPECT_EQ(body->stringOr("box"), relay->box());
    EXPECT_EQ(body->stringOr("dir"), "m2p");
    // The sessions went out alone; the to-dos queued behind them follow once that post is done.
    auto frames = *(*body)["frames"]->arrayItems();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(rig.message(*frames[0].string())->stringOr("t"), "sessions");
    post.done(Http::Response{200, "", ""});
    auto next = rig.http.calls.back();
    rig.http.calls.pop_back();
    frames = *(*JSONValue::parse(*next.exchange.body))["frames"]->arrayItems();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(rig.message(*frames[0].string())->stringOr("t"), "todos");
    EXPECT_EQ(query(rig.http.answer(200, pullFrames({}, "13"))), "box=" + relay->box() + "&dir=p2m&after=12");
    EXPECT_EQ(query(rig.http.calls.front().exchange), "box=" + relay->box() + "&dir=p2m&after=13");
}

// Failed rounds wait 2, 4, 8 s; a success brings the next failure's wait back to 2 s.
TEST_F(PhoneRelayTest, BackoffOnTheVirtualClock) {
    struct Row {
        int status;
        const char* body;
        double wait;  // before the next pull; 0: at once
    } rows[] = {
        {500, "", 2}, {0, "", 4}, {200, R"({"frames":[]})", 8}, {200, R"({"last":"1"})", 0},
        {200, "not json", 2}, {200, R"({"last":5})", 4}, {200, R"(["last"])", 8}, {200, R"({"last":"2","frames":"x"})", 0},
        {404, "", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.status) + " " + row.body);
        rig.http.answer(row.status, row.body);
        if (row.wait > 0) {
            EXPECT_TRUE(rig.http.calls.empty());
            MainQueue::advance(row.wait - 0.01);
            EXPECT_TRUE(rig.http.calls.empty());
            MainQueue::advance(0.02);
        }
        EXPECT_EQ(rig.http.calls.size(), 1u);
    }
    EXPECT_EQ(relay->after(), "2");
}

// Twenty-five frames go out 10, 10, 5; when the second post fails the rest is dropped and the
// phone's slots are sent in full next time.
TEST_F(PhoneRelayTest, PostsInBatches) {
    rig.http.take();  // the pull stays in flight
    for (int failing : {0, 2}) {
        SCOPED_TRACE(failing);
        relay->client->last["sessions"] = "{}";
        relay->client->sendFrame("in flight");
        auto inFlight = rig.http.take();
        for (int i = 0; i < 25; ++i) relay->client->sendFrame("frame" + std::to_string(i));
        EXPECT_TRUE(rig.http.calls.empty());  // one post at a time
        inFlight.done(Http::Response{200, "", ""});
        std::vector<size_t> sizes;
        int post = 0;
        while (!rig.http.calls.empty()) {
            ++post;
            auto call = rig.http.take();
            sizes.push_back((*JSONValue::parse(*call.exchange.body))["frames"]->arrayItems()->size());
            call.done(Http::Response{post == failing ? 500 : 200, "", ""});
        }
        EXPECT_EQ(sizes, failing ? std::vector<size_t>({10, 10}) : std::vector<size_t>({10, 10, 5}));
        EXPECT_TRUE(relay->outbox().empty());
        EXPECT_EQ(relay->client->last.empty(), failing != 0);
    }
}

TEST_F(PhoneRelayTest, FrameSizeLimit) {
    rig.http.take();
    relay->client->sendFrame(std::string(PhoneRelay::maxFrame + 1, 'a'));
    EXPECT_TRUE(rig.http.calls.empty());
    relay->client->sendFrame(std::string(PhoneRelay::maxFrame, 'a'));
    ASSERT_EQ(rig.http.calls.size(), 1u);
}

// A message whose frame is too long for the mailbox does not go; a file in it is answered with
// the file's size instead, so the phone says why and the computer counts nothing as seen.
TEST_F(PhoneRelayTest, AFileTooLongForTheMailbox) {
    rig.http.take();  // the first pull
    auto file = [](size_t bytes) {
        gchar* data = g_base64_encode(reinterpret_cast<const guchar*>(std::string(bytes, 'f').data()), bytes);
        JSONValue m = msg("file", {{"id", JSONValue("i1")}, {"pushed", JSONValue(true)}, {"name", JSONValue("a.html")},
                                   {"data", JSONValue(std::string(data))}});
        g_free(data);
        return m;
    };
    auto posted = [&]() -> std::optional<JSONValue> {
        if (rig.http.calls.empty()) return std::nullopt;
        auto body = JSONValue::parse(rig.http.answer(200).body.value_or(""));
        return rig.message((*body)["frames"]->arrayItems()->at(0).string().value_or(""));
    };
    struct Row {
        const char* name;
        JSONValue message;
        bool sent;
        std::optional<std::string> error;  // the "error" the phone was sent; none: the message as it was
        bool anything = true;              // something was posted
    } rows[] = {
        {"a small file goes", file(1000), true, std::nullopt},
        {"a file that fits goes", file(250000), true, std::nullopt},
        // Small enough for a local phone, too long sealed for the mailbox.
        {"a file too long is answered with its size", file(300000), false, "Too big to send to your phone (300 KB)."},
        {"another message too long goes nowhere", msg("chat", {{"pad", JSONValue(std::string(600000, 'p'))}}), false,
         std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(relay->client->send(row.message), row.sent);
        auto got = posted();
        ASSERT_EQ(got.has_value(), row.anything);
        if (!got) continue;
        if (!row.error) {
            EXPECT_EQ(*got, row.message);
            continue;
        }
        EXPECT_EQ(got->json(), msg("file", {{"id", JSONValue("i1")}, {"pushed", JSONValue(true)}, {"error", JSONValue(*row.error)}}).json());
    }
}

TEST_F(PhoneRelayTest, SilentPhoneExpires) {
    rig.http.answer(200, pullFrames({rig.seal(msg("hello")), rig.seal(msg("open", {{"session", JSONValue("s1")}}))}));
    ASSERT_TRUE(relay->client->ready);
    EXPECT_EQ(relay->client->open, "s1");
    MainQueue::advance(90);
    EXPECT_TRUE(relay->client->ready);
    MainQueue::advance(1);
    EXPECT_FALSE(relay->client->ready);
    EXPECT_FALSE(relay->client->open);
    EXPECT_EQ(rig.link->connectedCount(), 0);
}

// A frame that does not open is skipped; the ones after it still count.
TEST_F(PhoneRelayTest, BadFrameSkipped) {
    rig.http.answer(200, pullFrames({"bad frame", *PhoneFrames::seal(std::string(32, 'z'), msg("hello")),
                                     rig.seal(msg("hello"))}));
    EXPECT_TRUE(relay->client->ready);
}

TEST_F(PhoneRelayTest, LateAnswerAfterUnpair) {
    // Sealed first: unpairing forgets the key on the key worker, which may already have run.
    const std::string frame = rig.seal(msg("hello"));
    rig.link->unpair();
    rig.http.answer(200, pullFrames({frame}));
    EXPECT_TRUE(rig.http.calls.empty());
    MainQueue::advance(200);
    EXPECT_TRUE(rig.http.calls.empty());
}
