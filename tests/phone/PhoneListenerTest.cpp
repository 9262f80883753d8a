// The phone link's listener as anyone on the local network can reach it, without the key: the
// raw WebSocket client of tests/peers/ws_raw_peer.py (written from RFC 6455 on plain sockets)
// and the Python phone against the real link and its real listener, in this process, so that
// its resident memory and descriptors are this test's own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "RealLink.hpp"
#include "platform/Http.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// The raw client: connections by id, frames of any shape.
struct RawPeer {
    LinePeer peer;
    explicit RawPeer(const std::string& port) : peer({"/usr/bin/python3", peersDir + "ws_raw_peer.py", port}) {
        EXPECT_TRUE(peer.started()) << peer.failure();
        EXPECT_TRUE(peer.waitEvent("ready"));
    }
    // Opens n connections ({"upgrade": true} finishes the opening handshake); their ids, and
    // the answers' status codes.
    std::pair<std::vector<int>, std::vector<int>> open(int n, JSONValue::Object options = {}) {
        options["open"] = JSONValue(n);
        const size_t from = peer.events().size();
        peer.say(JSONValue(std::move(options)));
        auto opened = peer.waitEvent("opened", "", 60, from);
        std::pair<std::vector<int>, std::vector<int>> out;
        if (!opened) return out;
        for (const auto& id : *(*opened)["ids"]->arrayItems()) out.first.push_back(static_cast<int>(*id.number()));
        for (const auto& s : *(*opened)["status"]->arrayItems()) out.second.push_back(static_cast<int>(*s.number()));
        return out;
    }
    int upgraded() {
        auto [ids, status] = open(1, {{"upgrade", JSONValue(true)}});
        EXPECT_EQ(status, std::vector<int>{101});
        return ids.empty() ? -1 : ids[0];
    }
    void send(int id, JSONValue::Array frames) {
        peer.say(JSONValue::object({{"send", JSONValue(id)}, {"frames", JSONValue(std::move(frames))}}));
    }
    void sendText(int id, const std::string& text) { send(id, {JSONValue::object({{"op", JSONValue(1)}, {"text", JSONValue(text)}})}); }
    std::optional<JSONValue> event(const std::string& ev, int id, double seconds = 20) {
        return peer.waitFor([&](const JSONValue& e) { return e.stringOr("ev") == ev && e.numberAt("id") == id; }, seconds);
    }
    size_t count(const std::string& ev) const {
        return static_cast<size_t>(std::count_if(peer.events().begin(), peer.events().end(),
                                                 [&](const JSONValue& e) { return e.stringOr("ev") == ev; }));
    }
    bool ended(int id) const {
        return std::any_of(peer.events().begin(), peer.events().end(),
                           [&](const JSONValue& e) { return e.stringOr("ev") == "closed" && e.numberAt("id") == id; });
    }
};

JSONValue frameOf(int op, const std::string& text, JSONValue::Object more = {}) {
    more["op"] = JSONValue(op);
    more["text"] = JSONValue(text);
    return JSONValue(std::move(more));
}

// The kind of a sealed frame the link sent on a connection, opened with the rig's key.
std::optional<JSONValue> answered(RawPeer& raw, const LinkRig& rig, int id, const std::string& kind, size_t from = 0) {
    return raw.peer.waitFor(
        [&](const JSONValue& e) {
            if (e.stringOr("ev") != "text" || e.numberAt("id") != id) return false;
            auto message = rig.message(e.stringOr("text"));
            return message && message->stringOr("t") == kind;
        },
        20, from);
}

class PhoneListenerVirtualClock : public ::testing::Test {
protected:
    void SetUp() override { MainQueue::useVirtualClock(); }
    void TearDown() override { MainQueue::useRealClock(); }
};

}  // namespace

// One message of 400 MB, sent as one frame and as 1 MiB fragments: each is refused as its frames
// arrive (the limit is 2 MiB), the connection closes with 1009 long before the message ends, and
// this process's resident memory stays within a few MB of where it was.
TEST(PhoneListener, MessagesOverTheLimitAreRefusedAsTheyArrive) {
    RealLink rig(std::nullopt);
    ASSERT_GT(rig.link->port(), 0);
    RawPeer raw(rig.port());
    constexpr double size = 400.0 * 1000 * 1000;
    struct Row {
        const char* name;
        int fragment;
    } rows[] = {{"one frame", 0}, {"1 MiB fragments", 1 << 20}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int id = raw.upgraded();
        const long before = statusKB("VmRSS");
        const bool peakReset = resetPeakMemory();
        long most = before;
        raw.peer.say(JSONValue::object(
            {{"stream", JSONValue(id)}, {"size", JSONValue(size)}, {"fragment", JSONValue(row.fragment)}}));
        std::optional<JSONValue> streamed;
        MainQueue::runUntil([&] {
            most = std::max(most, statusKB("VmRSS"));
            for (const auto& e : raw.peer.events())
                if (e.stringOr("ev") == "streamed" && e.numberAt("id") == id) streamed = e;
            return streamed.has_value();
        }, 120);
        ASSERT_TRUE(streamed) << "the client was still sending";
        EXPECT_EQ(streamed->numberAt("code"), 1009);
        EXPECT_LT(*streamed->numberAt("sent"), size / 4) << "the client sent most of it before the close";
        ASSERT_TRUE(raw.event("closed", id));
        if (peakReset) most = std::max(most, statusKB("VmHWM"));
        EXPECT_LT(most - before, 8 * 1024) << "kB resident grew by a refused message";
    }

    // A phone still gets in and is served.
    const int phoneId = raw.upgraded();
    raw.sendText(phoneId, rig.seal(msg("hello")));
    EXPECT_TRUE(answered(raw, rig, phoneId, "sessions"));
}

// Frames as a client may send them, each on a connection of its own: what the protocol lets
// through reaches the link (text that is not UTF-8 and binary messages are skipped, and the
// connection stays), what breaks it closes the connection with the protocol's code.
TEST(PhoneListener, FramesOfEveryShape) {
    RealLink rig(std::nullopt);
    ASSERT_GT(rig.link->port(), 0);
    RawPeer raw(rig.port());
    // Each row has a hello of its own: a frame once taken is refused ever after.
    using Frames = std::function<JSONValue::Array(const std::string& hello)>;
    struct Row {
        const char* name;
        Frames frames;
        bool helloAfter;  // the hello follows in a frame of its own
        int closeCode;    // 0: the connection stays and the hello is answered
    } rows[] = {
        {"text that is not UTF-8 is skipped",
         [](const std::string&) { return JSONValue::Array{JSONValue::object({{"op", JSONValue(1)}, {"hex", JSONValue("c328fffe")}})}; },
         true, 0},
        {"a binary message is skipped",
         [](const std::string&) { return JSONValue::Array{JSONValue::object({{"op", JSONValue(2)}, {"hex", JSONValue("00ff")}})}; },
         true, 0},
        {"a hello in fragments, a ping between them",
         [](const std::string& hello) {
             const size_t third = hello.size() / 3;
             return JSONValue::Array{frameOf(1, hello.substr(0, third), {{"fin", JSONValue(false)}}),
                                     JSONValue::object({{"op", JSONValue(9)}, {"hex", JSONValue("0102")}}),
                                     frameOf(0, hello.substr(third, third), {{"fin", JSONValue(false)}}),
                                     frameOf(0, hello.substr(2 * third))};
         },
         false, 0},
        {"an unmasked frame", [](const std::string& hello) { return JSONValue::Array{frameOf(1, hello, {{"mask", JSONValue(false)}})}; }, false, 1002},
        {"a reserved bit (no extension was agreed)",
         [](const std::string& hello) { return JSONValue::Array{frameOf(1, hello, {{"rsv", JSONValue(4)}})}; }, false, 1002},
        {"a continuation with no message begun", [](const std::string& hello) { return JSONValue::Array{frameOf(0, hello)}; }, false, 1002},
        {"a ping longer than a control frame may be",
         [](const std::string&) { return JSONValue::Array{frameOf(9, std::string(126, 'p'))}; }, false, 1002},
        {"the client closes",
         [](const std::string&) { return JSONValue::Array{JSONValue::object({{"op", JSONValue(8)}, {"hex", JSONValue("03e8")}})}; },
         false, 1000},
    };
    int pinged = -1;
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int id = raw.upgraded();
        if (std::string(row.name).find("ping between") != std::string::npos) pinged = id;
        const size_t from = raw.peer.events().size();
        const std::string hello = rig.seal(msg("hello"));
        raw.send(id, row.frames(hello));
        if (row.helloAfter) raw.sendText(id, hello);
        if (row.closeCode) {
            auto closed = raw.event("closed", id);
            ASSERT_TRUE(closed);
            EXPECT_EQ(closed->numberAt("code"), row.closeCode);
            continue;
        }
        EXPECT_TRUE(answered(raw, rig, id, "sessions", from));
        EXPECT_FALSE(raw.ended(id));
    }
    EXPECT_TRUE(raw.event("pong", pinged)) << "the ping between the fragments was answered";
}

// A client that never finishes its opening handshake is cut at the deadline; one that asks for
// anything but a WebSocket is answered 400. Handshakes are bounded in number too: past the bound
// the oldest goes, and a phone still gets in.
TEST_F(PhoneListenerVirtualClock, HandshakesHaveADeadlineAndABound) {
    RealLink rig(std::nullopt);
    ASSERT_GT(rig.link->port(), 0);
    RawPeer raw(rig.port());
    const int silent = raw.open(1).first.at(0);
    const int partial = raw.open(1, {{"request", JSONValue("GET / HTTP/1.1\r\nHost: tarvish\r\n")}}).first.at(0);
    const int plain = raw.open(1, {{"request", JSONValue("GET / HTTP/1.1\r\nHost: tarvish\r\n\r\n")}}).first.at(0);
    auto answer = raw.event("answer", plain);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->numberAt("status"), 400);
    EXPECT_TRUE(raw.event("closed", plain));

    ASSERT_TRUE(MainQueue::runUntil([&] { return rig.realHost->counts().handshaking == 2; }, 20));
    MainQueue::advance(PhoneHost::handshakeSeconds - 1);
    EXPECT_FALSE(raw.ended(silent) || raw.ended(partial));
    MainQueue::advance(2);
    EXPECT_TRUE(raw.event("closed", silent));
    EXPECT_TRUE(raw.event("closed", partial));

    const int extra = 40;
    auto crowd = raw.open(static_cast<int>(PhoneHost::maxUnsettled) + extra).first;
    ASSERT_EQ(crowd.size(), PhoneHost::maxUnsettled + extra);
    ASSERT_TRUE(MainQueue::runUntil([&] { return rig.realHost->counts().handshaking == PhoneHost::maxUnsettled; }, 30))
        << rig.realHost->counts().handshaking;
    for (int i = 0; i < extra; ++i) EXPECT_TRUE(raw.event("closed", crowd[i])) << "the oldest go first";
    EXPECT_FALSE(raw.ended(crowd.back()));

    auto p = phone(rig.pairingLink(), "--ws", rig.port());
    p->say(JSONValue::object({{"send", msg("hello")}}));
    EXPECT_TRUE(p->waitEvent("msg", "sessions", 20));
}

// A hundred connections that finished the handshake and then say nothing: a phone that holds the
// key still gets in, and once the hello deadline passes only the phone is left.
TEST_F(PhoneListenerVirtualClock, IdleConnectionsCannotLockPhonesOut) {
    RealLink rig(std::nullopt);
    ASSERT_GT(rig.link->port(), 0);
    RawPeer raw(rig.port());
    auto [idle, status] = raw.open(100, {{"upgrade", JSONValue(true)}});
    ASSERT_EQ(std::count(status.begin(), status.end(), 101), 100);

    auto p = phone(rig.pairingLink(), "--ws", rig.port());
    p->say(JSONValue::object({{"send", msg("hello")}}));
    ASSERT_TRUE(p->waitEvent("msg", "sessions", 20));
    EXPECT_EQ(rig.link->connectedCount(), 1);

    MainQueue::advance(PhoneLink::helloSeconds + 0.5);
    const auto opened = idle.size();
    EXPECT_TRUE(MainQueue::runUntil([&] { return raw.count("closed") == opened; }, 30)) << raw.count("closed");
    EXPECT_FALSE(hasEvent(*p, "closed"));
    EXPECT_EQ(rig.link->clients().size(), 1u);
    EXPECT_EQ(rig.link->connectedCount(), 1);
}

// With the process out of file descriptors the listener rests instead of giving up: once the
// crowd is gone it accepts again, on IPv4 and on IPv6 alike.
TEST(PhoneListener, KeepsAcceptingAfterRunningOutOfDescriptors) {
    RealLink rig(std::nullopt);
    ASSERT_GT(rig.link->port(), 0);
    RawPeer raw(rig.port());
    // IPv6 is tried when this machine has a loopback for it.
    bool ipv6 = false;
    if (int probe = ::socket(AF_INET6, SOCK_STREAM, 0); probe >= 0) {
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_loopback;
        ipv6 = ::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
        ::close(probe);
    }

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    long open = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(open + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    raw.open(60);
    if (ipv6) raw.open(20, {{"host", JSONValue("::1")}});
    const bool rested = MainQueue::runUntil([&] { return rig.realHost->counts().rests > 0; }, 30);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(rested) << "the listener never ran out";

    raw.peer.say(JSONValue::object({{"close", JSONValue("all")}}));
    ASSERT_TRUE(raw.peer.waitEvent("closedAll"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return rig.realHost->counts().connections == 0; }, 30));

    for (const char* host : {"127.0.0.1", "::1"}) {
        if (std::string(host) == "::1" && !ipv6) continue;
        SCOPED_TRACE(host);
        auto [ids, status] = raw.open(1, {{"upgrade", JSONValue(true)}, {"host", JSONValue(host)}});
        ASSERT_EQ(status, std::vector<int>{101});
        raw.sendText(ids[0], rig.seal(msg("hello")));
        EXPECT_TRUE(answered(raw, rig, ids[0], "sessions"));
    }
}

// A frame captured on the network is acted on once: sent again after the application restarts,
// over the local connection or through the relay mailbox, it is refused; and the relay's first
// pull after the restart asks from where the last run stopped.
TEST(PhoneListener, AFrameIsActedOnAtMostOnceAcrossRestarts) {
    LinePeer service({"/usr/bin/python3", peersDir + "phone_service.py", "2"});
    auto started = service.waitFor([](const JSONValue& e) { return e.numberAt("port").has_value(); });
    ASSERT_TRUE(started) << "the service did not start";
    const std::string base = "http://127.0.0.1:" + std::to_string(static_cast<int>(*started->numberAt("port")));
    auto pulls = [&base] {
        std::vector<std::string> queries;
        auto log = JSONValue::parse(Http::send({base + "/control/log"}).body);
        if (log && log->arrayItems())
            for (const auto& e : *log->arrayItems())
                if (e.stringOr("path") == "/api/relay/pull") queries.push_back(e.stringOr("query"));
        return queries;
    };

    RealLink rig(base);
    ASSERT_GT(rig.link->port(), 0);
    ASSERT_NE(rig.link->relay(), nullptr);
    const std::string tap = rig.seal(msg("todo", {{"id", JSONValue("near")}}));
    {
        RawPeer raw(rig.port());
        raw.sendText(raw.upgraded(), tap);
        ASSERT_TRUE(MainQueue::runUntil([&] { return rig.messages->acted.size() == 1; }, 20));
    }
    auto away = phone(rig.pairingLink(), "--relay", base);
    away->say(JSONValue::object({{"send", msg("todo", {{"id", JSONValue("away")}})}}));
    ASSERT_TRUE(MainQueue::runUntil([&] { return rig.messages->acted.size() == 2; }, 30));
    const auto cursor = rig.link->relay()->after();
    ASSERT_TRUE(cursor);

    const size_t pulledBefore = pulls().size();
    rig.restart();
    ASSERT_NE(rig.link->relay(), nullptr);
    std::vector<std::string> after;
    ASSERT_TRUE(MainQueue::runUntil([&] {
        after = pulls();
        return after.size() > pulledBefore;
    }, 30));
    EXPECT_NE(after[pulledBefore].find("after=" + *cursor), std::string::npos) << after[pulledBefore];

    // The same frames again: over the local connection (which closes), and into the mailbox.
    RawPeer raw(rig.port());
    const int again = raw.upgraded();
    raw.sendText(again, tap);
    EXPECT_TRUE(raw.event("closed", again));
    away->say(JSONValue::object({{"resend", JSONValue(0)}}));
    ASSERT_TRUE(MainQueue::runUntil([&] { return rig.link->relay()->after() != cursor; }, 30)) << "the mailbox was not read";
    MainQueue::drain();
    EXPECT_EQ(rig.messages->acted.size(), 2u) << "a frame was acted on twice";
}
