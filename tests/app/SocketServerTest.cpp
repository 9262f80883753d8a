// SocketServer through a real Unix socket in a temporary folder: framing, limits, bad input,
// many waiting connections, time-outs, the peer check and start-up failures.
#include "app/SocketServer.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <vector>

#include "../TestSupport.hpp"
#include "SocketTestSupport.hpp"

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using test::talk;
using test::whileLooping;

// A server with a scripted handler: it records every request and answers with what
// `answerFor` returns (nothing for "hold": the reply is kept for the test to give later).
class SocketServerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = dir / "mac-1.sock";
    std::unique_ptr<SocketServer> server;
    std::vector<JSONValue> requests;
    std::vector<SocketServer::Reply> held;
    std::vector<JSONValue> heldRequests;  // in step with held
    std::function<std::optional<std::string>(const JSONValue&)> answerFor = [](const JSONValue&) {
        return std::optional<std::string>(R"({"status":"ok"})");
    };

    void SetUp() override {
        server = std::make_unique<SocketServer>(path);
        server->setOnMessage([this](const JSONValue& request, const std::string&, SocketServer::Reply reply) {
            requests.push_back(request);
            if (request.stringOr("kind") == "hold") {
                held.push_back(std::move(reply));
                heldRequests.push_back(request);
                return;
            }
            reply(answerFor(request));
        });
        server->setReceiveTimeout(300ms);
        ASSERT_TRUE(server->start().ok());
    }
};

TEST_F(SocketServerTest, FramingTable) {
    struct Row {
        const char* name;
        std::string sent;
        bool halfClose;
        std::optional<std::string> answer;  // what the handler replies
        std::string expected;               // what the client receives
        int handled;                        // requests that reached the handler
    };
    const std::string invalid = std::string(SocketServer::invalidJSONReply) + "\n";
    const Row rows[] = {
        {"one line", "{\"kind\":\"ping\"}\n", false, R"({"a":1})", "{\"a\":1}\n", 1},
        {"no newline, then half-close", "{\"kind\":\"ping\"}", true, R"({"a":1})", "{\"a\":1}\n", 1},
        {"answer already ends with a newline", "{}\n", false, "{\"a\":1}\n", "{\"a\":1}\n", 1},
        {"empty answer is an empty line", "{}\n", false, "", "\n", 1},
        {"no answer closes silently", "{}\n", false, std::nullopt, "", 1},
        {"two lines: only the first", "{\"n\":1}\n{\"n\":2}\n", false, "{}", "{}\n", 1},
        {"empty connection", "", true, "{}", "", 0},
        {"not JSON", "hello\n", false, "{}", invalid, 0},
        {"binary", std::string("\x00\x01\xfe\xff\n", 5), false, "{}", invalid, 0},
        {"invalid UTF-8 outside a string", "\xc3\x28\n", false, "{}", invalid, 0},
        {"deep nesting", std::string(100000, '[') + "\n", false, "{}", invalid, 0},
        {"blank line", "\n", false, "{}", invalid, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        requests.clear();
        answerFor = [&](const JSONValue&) { return row.answer; };
        auto result = whileLooping([&] { return talk(path, row.sent, row.halfClose); });
        ASSERT_TRUE(result.connected);
        EXPECT_EQ(result.received, row.expected);
        EXPECT_EQ(static_cast<int>(requests.size()), row.handled);
    }
    // After all of that the server still answers.
    answerFor = [](const JSONValue&) { return std::optional<std::string>("pong"); };
    EXPECT_EQ(whileLooping([&] { return talk(path, "{\"kind\":\"ping\"}\n"); }).received, "pong\n");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().stringOr("kind"), "ping");
}

TEST_F(SocketServerTest, InvalidUtf8InsideAStringIsRepairedAndHandled) {
    whileLooping([&] { return talk(path, "{\"text\":\"a\xff" "b\"}\n"); });
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].stringOr("text"), "a\xEF\xBF\xBD" "b");
}

// An answer larger than the socket takes at once arrives whole and once, given on the main
// thread or on another: the giver writes what fits, the loop the rest.
TEST_F(SocketServerTest, AnAnswerLargerThanTheSocketArrivesWhole) {
    const std::string big = "{\"text\":\"" + std::string(3'000'000, 'y') + "\"}";
    answerFor = [&](const JSONValue&) { return std::optional<std::string>(big); };
    EXPECT_EQ(whileLooping([&] { return talk(path, "{\"kind\":\"ping\"}\n"); }).received, big + "\n");

    auto client = std::async(std::launch::async, [&] { return talk(path, "{\"kind\":\"hold\"}\n"); });
    ASSERT_TRUE(MainQueue::runUntil([&] { return held.size() == 1; }, 10));
    std::thread([reply = held[0], &big] { reply(big); }).join();
    EXPECT_EQ(client.get().received, big + "\n");
}

TEST_F(SocketServerTest, FourMillionBytes) {
    // Just under the cap: a whole JSON line is read and handled.
    std::string big = "{\"text\":\"" + std::string(3'900'000, 'x') + "\"}\n";
    answerFor = [](const JSONValue& r) { return std::optional<std::string>(std::to_string(r.stringOr("text").size())); };
    EXPECT_EQ(whileLooping([&] { return talk(path, big); }).received, "3900000\n");
    // Past the cap: reading stops at the chunk that reaches 4,000,000 bytes, so the line is cut
    // and is not JSON.
    std::string huge = "{\"text\":\"" + std::string(5'000'000, 'x') + "\"}\n";
    EXPECT_EQ(whileLooping([&] { return talk(path, huge, false); }).received,
              std::string(SocketServer::invalidJSONReply) + "\n");
}

// A peer that sends a request without a newline and then neither writes nor closes: after the
// 5-second receive time-out the bytes received so far are the request.
TEST(SocketServerStall, StalledPeerIsAnsweredAfterTheReceiveTimeout) {
    test::TempDir dir;
    SocketServer server(dir / "s.sock");
    server.setOnMessage([](const JSONValue&, const std::string&, SocketServer::Reply reply) { reply("late but fine"); });
    ASSERT_TRUE(server.start().ok());
    auto started = std::chrono::steady_clock::now();
    auto result = whileLooping([&] { return talk(dir / "s.sock", "{\"kind\":\"ping\"}", /*halfClose=*/false); });
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.received, "late but fine\n");
    EXPECT_GE(waited, 4500ms);
}

TEST_F(SocketServerTest, PingIsAnsweredWhile200ConnectionsWait) {
    constexpr int waiting = 200;
    std::vector<int> clients;
    for (int i = 0; i < waiting; ++i) {
        int fd = test::connectTo(path);
        ASSERT_GE(fd, 0);
        test::sendAll(fd, "{\"kind\":\"hold\",\"n\":" + std::to_string(i) + "}\n");
        clients.push_back(fd);
    }
    ASSERT_TRUE(MainQueue::runUntil([&] { return held.size() == waiting; }, 20));
    EXPECT_EQ(server->waitingCount(), static_cast<std::size_t>(waiting));

    answerFor = [](const JSONValue&) { return std::optional<std::string>("pong"); };
    EXPECT_EQ(whileLooping([&] { return talk(path, "{\"kind\":\"ping\"}\n"); }).received, "pong\n");

    // Each held request is still answered on its own connection, from any thread.
    std::size_t seventh = 0;
    while (heldRequests[seventh].numberAt("n") != 7) ++seventh;
    std::thread([reply = held[seventh]] { reply("seven"); }).join();
    EXPECT_EQ(test::readToEnd(clients[7]), "seven\n");
    // Stopping the server ends every other waiting connection without an answer.
    server->stop();
    for (int i = 0; i < waiting; ++i) {
        if (i != 7) {
            EXPECT_EQ(test::readToEnd(clients[i]), "") << i;
        }
        ::close(clients[i]);
    }
    // A reply after the stop is harmless.
    held[0]("too late");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A caller waiting for a person costs a descriptor, not a thread: 300 of them at once leave the
// process with the threads it had, and each is still answered on its own connection.
TEST_F(SocketServerTest, WaitingConnectionsHoldNoThreads) {
    auto threads = [] {
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
        return n;
    };
    constexpr int waiting = 300;
    server->setMaxConnections(waiting);
    int before = threads();
    std::vector<int> clients;
    for (int i = 0; i < waiting; ++i) {
        int fd = test::connectTo(path);
        ASSERT_GE(fd, 0);
        test::sendAll(fd, "{\"kind\":\"hold\"}\n");
        clients.push_back(fd);
    }
    ASSERT_TRUE(MainQueue::runUntil([&] { return held.size() == waiting; }, 20));
    EXPECT_EQ(server->waitingCount(), static_cast<std::size_t>(waiting));
    EXPECT_LE(threads(), before + 1);
    for (auto& reply : held) reply("done");
    for (int fd : clients) {
        EXPECT_EQ(test::readToEnd(fd), "done\n");
        ::close(fd);
    }
}

TEST_F(SocketServerTest, ReplyAfterTheWaitEndedIsDropped) {
    server->setReplyTimeout(200ms);
    auto result = whileLooping([&] { return talk(path, "{\"kind\":\"hold\"}\n"); });
    EXPECT_EQ(result.received, "");  // the wait ended: end of file
    ASSERT_EQ(held.size(), 1u);
    held[0]("after the bound");       // lands on a closed box, never on the wire
    held[0]("twice");
    EXPECT_EQ(server->waitingCount(), 0u);
}

TEST_F(SocketServerTest, OnlyTheFirstReplyIsWritten) {
    answerFor = [](const JSONValue&) { return std::optional<std::string>(); };
    server->setOnMessage([](const JSONValue&, const std::string&, SocketServer::Reply reply) {
        reply("first");
        reply("second");
        reply(std::nullopt);
    });
    EXPECT_EQ(whileLooping([&] { return talk(path, "{}\n"); }).received, "first\n");
}

TEST_F(SocketServerTest, ConnectionsEndWhenTheServerIsGone) {
    int fd = test::connectTo(path);
    ASSERT_GE(fd, 0);
    test::sendAll(fd, "{\"kind\":\"hold\"}\n");
    ASSERT_TRUE(MainQueue::runUntil([&] { return held.size() == 1; }, 10));
    server.reset();
    EXPECT_EQ(test::readToEnd(fd), "");
    ::close(fd);
    held[0]("nobody listens");
}

// A hung main thread must not hang every caller: a request it has not picked up within the pickup
// time-out gets the empty answer; one it picked up (a person deciding) keeps its whole wait.
TEST_F(SocketServerTest, OnlyARequestNotPickedUpIsAnsweredEmptyEarly) {
    server->setPickupTimeout(300ms);
    auto started = std::chrono::steady_clock::now();
    // The main loop does not turn: nobody picks the request up.
    auto stuck = talk(path, "{\"kind\":\"gate\"}\n");
    EXPECT_EQ(stuck.received, "\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // When the main thread comes free the request still runs; its late reply goes nowhere.
    ASSERT_TRUE(MainQueue::runUntil([&] { return requests.size() == 1; }, 30));

    auto decided = std::async(std::launch::async, [&] { return talk(path, "{\"kind\":\"hold\"}\n"); });
    ASSERT_TRUE(MainQueue::runUntil([&] { return held.size() == 1; }, 30));
    MainQueue::runUntil([] { return false; }, 0.8);  // well past the pickup time-out
    held[0]("decided");
    EXPECT_EQ(decided.get().received, "decided\n");
}

// A notice is never answered, so its caller does not wait for the main thread: the connection
// closes once the notice is handed over, even while the main thread is stuck; the notice is
// handled when the main thread comes free, before what the same caller sent after it.
TEST_F(SocketServerTest, ANoticeClosesBeforeAStuckMainThreadTakesItAndKeepsItsPlace) {
    server->setPickupTimeout(10s);
    auto started = std::chrono::steady_clock::now();
    auto notice = talk(path, R"({"kind":"hook","payload":{"n":1}})"
                             "\n");  // the main loop does not turn
    EXPECT_TRUE(notice.connected);
    EXPECT_EQ(notice.received, "") << "closed without an answer";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "well before the pickup time-out";
    EXPECT_TRUE(requests.empty());

    auto next = whileLooping([&] { return talk(path, "{\"kind\":\"pending\"}\n"); });
    EXPECT_EQ(next.received, "{\"status\":\"ok\"}\n");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], *JSONValue::parse(R"({"kind":"hook","payload":{"n":1}})"));
    EXPECT_EQ(requests[1].stringOr("kind"), "pending");
}

// A notice and the request after it on one connection: the handler gets both in one turn of the
// main thread, the notice first, and the caller gets the second one's answer. A joined request
// that does not hold a notice and a request is handed on as it stands.
TEST_F(SocketServerTest, AJoinedRequestIsHandledInOneTurnAndAnsweredAsItsSecond) {
    struct Row {
        const char* name;
        std::string line;
        std::vector<std::string> handled;  // the requests the handler got, in order, as JSON
        std::string received;
    };
    const std::string notice = R"({"kind":"hook","payload":{"hook_event_name":"UserPromptSubmit","prompt":"hi"},"txSession":"t"})";
    const std::string pending = R"({"event":"UserPromptSubmit","kind":"pending","payload":{"prompt":"hi"},"tty":"","txSession":"t"})";
    const std::string gate = R"({"agent":"","kind":"gate","session":"s-1","txSession":"t"})";
    auto joined = [](const std::string& first, const std::string& then) {
        return R"({"kind":"joined","notice":)" + first + R"(,"then":)" + then + "}";
    };
    const std::vector<Row> rows = {
        {"a notice and a pending", joined(notice, pending), {notice, pending}, "answer to pending\n"},
        {"a notice and a gate", joined(notice, gate), {notice, gate}, "answer to gate\n"},
        {"the first part is no notice", joined(gate, pending), {joined(gate, pending)}, "answer to joined\n"},
        {"no second part", R"({"kind":"joined","notice":)" + notice + "}", {R"({"kind":"joined","notice":)" + notice + "}"},
         "answer to joined\n"},
        {"a second part that is no object", joined(notice, "[1]"), {joined(notice, "[1]")}, "answer to joined\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        requests.clear();
        // The notice leaves a mark to run on the main thread after it; still waiting when the
        // second part is handled, it shows that both ran in the same turn.
        int marks = 0, marksRun = 0;
        std::vector<int> waitingMarks;
        answerFor = [&](const JSONValue& r) -> std::optional<std::string> {
            const std::string kind = r.stringOr("kind");
            if (kind == "hook") {
                ++marks;
                MainQueue::post([&] { ++marksRun; });
            } else {
                waitingMarks.push_back(marks - marksRun);
            }
            return "answer to " + kind;
        };
        auto result = whileLooping([&] { return talk(path, row.line + "\n"); });
        MainQueue::runUntil([&] { return marksRun == marks; }, 30);
        EXPECT_EQ(result.received, row.received);
        std::vector<std::string> handled;
        for (const auto& r : requests) handled.push_back(r.json());
        std::vector<std::string> expected;
        for (const auto& text : row.handled) expected.push_back(JSONValue::parse(text)->json());
        EXPECT_EQ(handled, expected);
        EXPECT_EQ(waitingMarks, std::vector<int>{row.handled.size() == 2 ? 1 : 0});
    }
}

// A burst of connections is capped: past the cap a few connections are kept for `ping`, which
// still answers; anything else there, and everything past those, gets the empty answer at once.
TEST_F(SocketServerTest, ConnectionsPastTheCapGetTheEmptyAnswerAndPingStillAnswers) {
    constexpr std::size_t cap = 4;
    server->setMaxConnections(cap);
    std::vector<int> holding;
    for (std::size_t i = 0; i < cap; ++i) {
        int fd = test::connectTo(path);
        ASSERT_GE(fd, 0);
        test::sendAll(fd, "{\"kind\":\"hold\"}\n");
        holding.push_back(fd);
    }
    ASSERT_TRUE(MainQueue::runUntil([&] { return held.size() == cap; }, 10));

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(talk(path, "{\"kind\":\"hold\"}\n").received, "\n") << "answered without the main thread";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(whileLooping([&] { return talk(path, "{\"kind\":\"ping\"}\n"); }).received, "{\"status\":\"ok\"}\n");
    EXPECT_EQ(requests.size(), cap + 1) << "only the ping reached the handler";

    // Peers that connect and say nothing fill the ping reserve; the next one is answered at once.
    std::vector<int> silent;
    for (std::size_t i = 0; i < SocketServer::pingReserve; ++i) silent.push_back(test::connectTo(path));
    ASSERT_TRUE(MainQueue::runUntil([&] { return server->connectionCount() == cap + SocketServer::pingReserve; }, 30));
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(talk(path, "{\"kind\":\"ping\"}\n").received, "\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 200ms);

    for (int fd : silent) ::close(fd);
    for (auto& reply : held) reply("done");
    for (int fd : holding) {
        EXPECT_EQ(test::readToEnd(fd), "done\n");
        ::close(fd);
    }
    ASSERT_TRUE(MainQueue::runUntil([&] { return server->connectionCount() == 0; }, 30));
    EXPECT_EQ(whileLooping([&] { return talk(path, "{\"kind\":\"hold2\"}\n"); }).received, "{\"status\":\"ok\"}\n")
        << "below the cap again: served as usual";
}

TEST(SocketServerStart, FailuresAndTheSocketFile) {
    test::TempDir dir;
    {
        SocketServer server(dir / "mac-2.sock");
        ASSERT_TRUE(server.start().ok());
        EXPECT_GE(server.fd(), 0);
        struct stat st {};
        ASSERT_EQ(::stat((dir / "mac-2.sock").c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // A socket file left by a crashed run with the same path is replaced.
    {
        SocketServer first(dir / "again.sock");
        ASSERT_TRUE(first.start().ok());
        ::close(first.fd());  // as if the process had died: the file stays
        SocketServer second(dir / "again.sock");
        EXPECT_TRUE(second.start().ok());
    }
    std::string longPath = dir.path() + "/" + std::string(120, 'x') + ".sock";
    SocketServer tooLong(longPath);
    auto status = tooLong.start();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "socket path too long: " + longPath);
    EXPECT_EQ(tooLong.lastFailure(), SocketServer::StartFailure::pathTooLong);
    EXPECT_EQ(tooLong.fd(), -1);

    SocketServer noFolder(dir / "missing/mac-3.sock");
    status = noFolder.start();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "bind failed: No such file or directory");
    EXPECT_EQ(noFolder.lastFailure(), SocketServer::StartFailure::bind);

    // A file that is not a socket is never removed to make room.
    test::writeFile(dir / "notes.sock", "keep me");
    SocketServer onAFile(dir / "notes.sock");
    status = onAFile.start();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "bind failed: Address already in use");
    EXPECT_EQ(test::readFile(dir / "notes.sock"), "keep me");
}

TEST(SocketServerPath, ChoosesTheRunFolderOrAPrivateFallback) {
    test::TempDir dir;
    const uid_t me = ::geteuid();
    EXPECT_EQ(SocketServer::choosePath("/r", 42, me, dir.path()), "/r/mac-42.sock");

    const std::string deep = "/" + std::string(100, 'd') + "/run";
    std::string fallback = dir.path() + "/tarvish-" + std::to_string(me);
    EXPECT_EQ(SocketServer::choosePath(deep, 42, me, dir.path()), fallback + "/mac-42.sock");
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A folder of ours with a wider mode is narrowed.
    ::chmod(fallback.c_str(), 0755);
    EXPECT_TRUE(SocketServer::choosePath(deep, 42, me, dir.path()).has_value());
    ::lstat(fallback.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // Someone else's symbolic link in its place is refused.
    std::filesystem::remove_all(fallback);
    std::filesystem::create_directory(dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", fallback);
    EXPECT_FALSE(SocketServer::choosePath(deep, 42, me, dir.path()).has_value());

    // A folder that belongs to another user is refused (changing its owner needs root).
    if (me == 0) {
        std::filesystem::remove(fallback);
        std::filesystem::create_directory(fallback);
        ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(SocketServer::choosePath(deep, 42, me, dir.path()).has_value());
    }
}

// Another user's process that reaches the socket (here through a file mode the test widened)
// gets no answer and reaches no handler.
TEST_F(SocketServerTest, PeerOfAnotherUserGetsNoAnswer) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ::chmod(dir.path().c_str(), 0777);
    ::chmod(path.c_str(), 0666);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        // The server may close before the request is written: that is a refusal too, not a
        // reason for the child to die of SIGPIPE.
        ::signal(SIGPIPE, SIG_IGN);
        int fd = test::connectTo(path);
        if (fd < 0) ::_exit(4);
        const char request[] = "{\"kind\":\"ping\"}\n";
        if (::write(fd, request, sizeof request - 1) < 0) ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 5);
        char buf[64];
        ssize_t n = ::read(fd, buf, sizeof buf);
        ::_exit(n <= 0 ? 0 : 6);  // closed (or reset) without an answer
    }
    int status = 0;
    MainQueue::runUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(requests.empty());
}

// Running out of descriptors must not end the accepting thread: once descriptors are free
// again, requests are answered.
TEST_F(SocketServerTest, AcceptSurvivesRunningOutOfDescriptors) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> clients;
    // Lower the limit to a little above the descriptors open now, then fill the rest with
    // connections, so that the server's accept fails with EMFILE for the pending ones. The
    // connects do not block: once the backlog is full they fail too, which also ends the loop.
    MainQueue::drain();  // GLib makes its main context's wake-up pipe now, not without descriptors
    int open = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(open + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int i = 0; i < 1000; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            break;
        }
        test::sendAll(fd, "{\"kind\":\"hold\"}\n");
        clients.push_back(fd);
    }
    MainQueue::runUntil([] { return false; }, 0.5);  // the server meets EMFILE meanwhile
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    answerFor = [](const JSONValue&) { return std::optional<std::string>("still here"); };
    EXPECT_EQ(whileLooping([&] { return talk(path, "{\"kind\":\"ping\"}\n"); }).received, "still here\n");
    for (auto& reply : held) reply("done");
    for (int fd : clients) ::close(fd);
}

}  // namespace
}  // namespace tarvish
