// The hook tool `tarvish`, run as Claude Code runs it (a process with the hook's JSON on its
// standard input), against a real SocketServer in this test process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "../TestSupport.hpp"
#include "../app/SocketTestSupport.hpp"
#include "app/SocketServer.hpp"
#include "platform/Shell.hpp"

namespace tarvish {
namespace {

using namespace std::chrono_literals;

const std::string toolPath = std::string(TARVISH_BUILD_DIR) + "/tarvish";

const std::string promptPayload =
    R"({"session_id":"5d0c1b2e-8a41-4a7c-9d3e-2f6b7a8c9d01","transcript_path":"/home/u/.claude/projects/-home-u-app/5d0c1b2e.jsonl",)"
    R"("cwd":"/home/u/app","permission_mode":"default","hook_event_name":"UserPromptSubmit","prompt":"make it blue"})";
const std::string gatePayload =
    R"({"session_id":"5d0c1b2e-8a41-4a7c-9d3e-2f6b7a8c9d01","agent_id":"a/b c","hook_event_name":"PreToolUse",)"
    R"("tool_name":"Bash","tool_input":{"command":"ls"}})";

class HookToolTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = dir / "mac-9.sock";
    SocketServer server{path};
    std::vector<JSONValue> requests;
    std::map<std::string, std::optional<std::string>> answers;  // by kind; missing: no answer

    void SetUp() override {
        server.setOnMessage([this](const JSONValue& request, const std::string&, SocketServer::Reply reply) {
            requests.push_back(request);
            auto it = answers.find(request.stringOr("kind"));
            reply(it == answers.end() ? std::nullopt : it->second);
        });
        ASSERT_TRUE(server.start().ok());
    }

    ShellResult run(const std::string& sub, const std::string& input,
                    std::map<std::string, std::string> env = {}) {
        env.try_emplace("TARVISH_SOCKET", path);
        env.try_emplace("TARVISH_SESSION", "tab-1");
        env.try_emplace("TARVISH_DISABLE", "");
        auto result = test::whileLooping([&] { return Shell::runArgv({toolPath, sub}, std::nullopt, input, env, 20); });
        // A notice's connection closes once the notice is queued for the main thread, so the tool
        // may be gone before the handler ran: what is queued by now runs before the test looks.
        MainQueue::drain();
        return result;
    }
};

TEST_F(HookToolTest, StartAndEndSendANoticeAndPrintNothing) {
    for (const char* sub : {"hook-start", "hook-end", "hook-notice"}) {
        SCOPED_TRACE(sub);
        requests.clear();
        auto r = run(sub, R"({"hook_event_name":"SessionStart","session_id":"s1","cwd":"/p","source":"startup"})");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0], *JSONValue::parse(
                                   R"({"kind":"hook","txSession":"tab-1","payload":{"hook_event_name":"SessionStart","session_id":"s1","cwd":"/p","source":"startup"}})"));
    }
}

TEST_F(HookToolTest, ContextSendsTheNoticeThenPendingAndPrintsTheAnswer) {
    const std::string context =
        R"({"hookSpecificOutput":{"hookEventName":"UserPromptSubmit","additionalContext":"The user typed this message at the Mac."}})";
    answers["pending"] = context;
    auto r = run("hook-context", promptPayload);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, context + "\n");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].stringOr("kind"), "hook");
    EXPECT_EQ(requests[1].stringOr("kind"), "pending");
    EXPECT_EQ(requests[1].stringOr("txSession"), "tab-1");
    EXPECT_EQ(requests[1].stringOr("event"), "UserPromptSubmit");
    EXPECT_EQ(requests[1]["payload"], JSONValue::parse(promptPayload));
    EXPECT_TRUE(requests[1].stringAt("tty").has_value());

    // PostToolUse names its own event; an empty answer prints nothing.
    requests.clear();
    answers["pending"] = "";
    r = run("hook-context", R"({"hook_event_name":"PostToolUse","tool_name":"Bash"})");
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].stringOr("event"), "PostToolUse");
}

TEST_F(HookToolTest, GateAsksWithTheSessionAndAgentAndPrintsTheDecision) {
    const std::string deny = R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny"}})";
    answers["gate"] = deny;
    auto r = run("hook-gate", gatePayload);
    EXPECT_EQ(r.out, deny + "\n");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], *JSONValue::parse(
                               R"({"kind":"gate","txSession":"tab-1","session":"5d0c1b2e-8a41-4a7c-9d3e-2f6b7a8c9d01","agent":"a/b c"})"));
}

TEST_F(HookToolTest, OutsideATabItExitsAtOnceAndSilently) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> env;
    };
    test::writeFile(dir / "stale.sock", "");
    const Row rows[] = {
        {"no socket variable", {{"TARVISH_SOCKET", ""}}},
        {"nothing listens there", {{"TARVISH_SOCKET", dir / "gone.sock"}}},
        {"a file that is no socket", {{"TARVISH_SOCKET", dir / "stale.sock"}}},
        {"the application's own claude runs", {{"TARVISH_DISABLE", "1"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* sub : {"hook-start", "hook-context", "hook-gate", "hook-end", "hook-notice"}) {
            auto started = std::chrono::steady_clock::now();
            auto r = run(sub, promptPayload, row.env);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
            EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        }
    }
    EXPECT_TRUE(requests.empty());
}

// A hung application (its socket listens, nothing ever answers) must not hold Claude Code's tool
// calls: hook-gate gives up within its budget of seconds and allows (prints nothing).
TEST(HookToolGate, AMuteApplicationIsAllowedWithinTheBudget) {
    test::TempDir dir;
    const std::string mute = dir / "mute.sock";
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, mute.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 8), 0);  // connections wait in the backlog, never accepted

    auto started = std::chrono::steady_clock::now();
    auto r = Shell::runArgv({toolPath, "hook-gate"}, std::nullopt, gatePayload,
                            {{"TARVISH_SOCKET", mute}, {"TARVISH_SESSION", "tab-1"}, {"TARVISH_DISABLE", ""}}, 20);
    auto took = std::chrono::steady_clock::now() - started;
    ::close(listener);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "") << "no answer: allow";
    EXPECT_LT(took, 5s);
    EXPECT_GE(took, 3s) << "the budget is spent waiting, not skipped";
}

// An application from before joined requests, as the tool meets it: a kind it does not know
// gets its fixed refusal, a notice is closed unanswered, any other kind gets its answer from a
// table. One connection at a time, on a thread of its own.
class OldApplication {
public:
    OldApplication(const std::string& path, std::map<std::string, std::optional<std::string>> answers)
        : answers_(std::move(answers)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(listener_, 8) == 0;
        thread_ = std::thread([this] { serve(); });
    }
    ~OldApplication() {
        ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
        thread_.join();
        ::close(listener_);
    }
    bool listening() const { return listening_; }
    std::vector<std::string> kinds() {
        std::lock_guard lock(mutex_);
        return kinds_;
    }

private:
    void serve() {
        for (;;) {
            int conn = ::accept(listener_, nullptr, nullptr);
            if (conn < 0) return;
            std::string line;
            char c;
            while (::recv(conn, &c, 1, 0) == 1 && c != '\n') line.push_back(c);
            const std::string kind = JSONValue::parse(line).value_or(JSONValue()).stringOr("kind");
            {
                std::lock_guard lock(mutex_);
                kinds_.push_back(kind);
            }
            std::optional<std::string> answer;
            if (auto it = answers_.find(kind); it != answers_.end())
                answer = it->second;
            else if (kind != "hook")
                answer = R"({"status":"invalid","errors":["unknown message kind"]})";
            if (answer) test::sendAll(conn, *answer + "\n");
            ::close(conn);
        }
    }

    std::map<std::string, std::optional<std::string>> answers_;
    int listener_ = -1;
    bool listening_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> kinds_;
};

// The tool and the application ship together, but an application started before an update
// still runs: when it refuses the joined request, the tool sends the notice and the request one
// by one and prints that answer; any other answer to the joined request is the answer.
TEST(HookToolFallback, AnApplicationThatRefusesTheJoinedRequestGetsTheTwoOneByOne) {
    const std::string context = R"({"hookSpecificOutput":{"hookEventName":"UserPromptSubmit","additionalContext":"typed"}})";
    const std::string deny = R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny"}})";
    struct Row {
        const char* name;
        std::string sub;
        std::string input;
        std::map<std::string, std::optional<std::string>> answers;
        std::vector<std::string> kinds;  // what reached the application, in order
        std::string out;
    };
    const std::vector<Row> rows = {
        {"a prompt", "hook-context", promptPayload, {{"pending", context}}, {"joined", "hook", "pending"}, context + "\n"},
        {"a tool call", "hook-gate", gatePayload, {{"gate", deny}}, {"joined", "hook", "gate"}, deny + "\n"},
        {"a session start is one notice anyway", "hook-start", promptPayload, {}, {"hook"}, ""},
        {"an empty answer is no refusal", "hook-context", promptPayload, {{"joined", ""}, {"pending", context}},
         {"joined"}, ""},
        {"no answer is no refusal", "hook-gate", gatePayload, {{"joined", std::nullopt}, {"gate", deny}}, {"joined"}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const std::string path = dir / "old.sock";
        OldApplication old(path, row.answers);
        ASSERT_TRUE(old.listening());
        auto r = Shell::runArgv({toolPath, row.sub}, std::nullopt, row.input,
                                {{"TARVISH_SOCKET", path}, {"TARVISH_SESSION", "tab-1"}, {"TARVISH_DISABLE", ""}}, 20);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(old.kinds(), row.kinds);
    }
}

TEST_F(HookToolTest, InputThatIsNotJsonIsSentWithoutAPayload) {
    auto r = run("hook-start", "this is not json");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0]["payload"].has_value());
}

TEST_F(HookToolTest, PingAndSendForPeopleAndScripts) {
    answers["ping"] = R"({"status":"ok","host":"mac"})";
    auto r = test::whileLooping([&] {
        return Shell::runArgv({toolPath, "ping"}, std::nullopt, std::nullopt, {{"TARVISH_SOCKET", path}, {"TARVISH_SESSION", "tab-2"}});
    });
    EXPECT_EQ(r.out, "{\"status\":\"ok\",\"host\":\"mac\"}\n");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].stringOr("txSession"), "tab-2");

    answers["bar"] = "{}";
    r = test::whileLooping([&] {
        return Shell::runArgv({toolPath, "send", R"({"kind":"bar"})"}, std::nullopt, std::nullopt,
                              {{"TARVISH_SOCKET", path}, {"TARVISH_SESSION", "tab-2"}});
    });
    EXPECT_EQ(r.out, "{}\n");

    r = Shell::runArgv({toolPath, "ping"}, std::nullopt, std::nullopt, {{"TARVISH_SOCKET", ""}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvish: not inside a Tarvish tab (TARVISH_SOCKET is not set)\n");
}

// `tarvish share`: the options as one request from the folder it runs in; the sentence printed;
// exit 0 only for "shared".
TEST_F(HookToolTest, ShareSendsTheRequestAndExitsZeroOnlyWhenShared) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> answer;
        JSONValue::Object sent;  // besides kind, cwd and txSession; empty: nothing sent
        int status;
        std::string out;
    };
    const std::string sharedAnswer = R"({"status":"shared","message":"Shared checkout.ts with Grok."})";
    const std::string declined = R"({"status":"declined","message":"The user chose not to share it."})";
    const std::vector<Row> rows = {
        {"a file's lines", {"--to", "grok", "--file", "src/checkout.ts", "--lines", "10-80", "--note", "why"}, sharedAnswer,
         {{"to", "grok"}, {"file", "src/checkout.ts"}, {"lines", "10-80"}, {"note", "why"}}, 0, "Shared checkout.ts with Grok.\n"},
        {"a snippet, options with =", {"--to=room", "--text=total - discount"}, declined,
         {{"to", "room"}, {"text", "total - discount"}}, 1, "The user chose not to share it.\n"},
        {"no answer", {"--to", "grok", "--text", "x"}, std::nullopt, {{"to", "grok"}, {"text", "x"}}, 1, "Tarvish gave no answer.\n"},
        {"no receiver", {"--text", "x"}, sharedAnswer, {}, 2, ""},
        {"an unknown option", {"--to", "grok", "--exec", "x"}, sharedAnswer, {}, 2, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        requests.clear();
        answers.erase("share");
        if (row.answer) answers["share"] = row.answer;
        std::vector<std::string> argv{toolPath, "share"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        auto r = test::whileLooping([&] {
            return Shell::runArgv(argv, dir.path(), std::nullopt, {{"TARVISH_SOCKET", path}, {"TARVISH_SESSION", "tab-3"}});
        });
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.out, row.out);
        if (row.sent.empty()) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        JSONValue::Object expected = row.sent;
        expected["kind"] = "share";
        expected["cwd"] = dir.path();
        expected["txSession"] = "tab-3";
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0], JSONValue(expected));
    }
}

// The hook's JSON reaches the application as the value the application's own reader makes of
// what Claude Code wrote, however it was spelt (the tool carries it without parsing it where it
// can, and reads it the usual way where it cannot); a text that reader refuses goes without a
// payload. Long and deep inputs are read in many pieces, and read again where handed on.
TEST_F(HookToolTest, TheHooksJsonArrivesAsTheValueItWas) {
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "[";
    deep += R"({"x":")" + std::string(300'000, 'x') + R"("})";
    for (int i = 0; i < 100; ++i) deep += "]";
    struct Row {
        const char* name;
        std::string input;
        bool hasPayload;
        std::string session = "tab-1";
    };
    const std::vector<Row> rows = {
        {"blanks and line breaks between tokens", "\n{ \"a\" : [ 1 ,\t2 ],\r\n \"b\": {} }\n", true},
        {"escapes and a surrogate pair", R"({"s":"t\t\"q\" \\ \/ \u00e9 \ud83d\ude00 \u0000"})", true},
        {"text in UTF-8", "{\"s\":\"h\xc3\xa9llo \xf0\x9f\x98\x80 \xe6\x97\xa5\"}", true},
        {"numbers", R"({"n":[0,-0,12.5,-3e+2,1E-7,1e99,123456789012345678901234]})", true},
        {"not an object", R"([true,false,null,"x",{}])", true},
        {"a repeated key keeps the last", R"({"a":1,"a":{"b":2}})", true},
        {"a long string", R"({"prompt":")" + std::string(300'000, 'p') + R"("})", true},
        {"deep and long", deep, true},
        {"a session name with quotes and accents", R"({"a":1})", true, "tab \"\xc3\xa9\" \\"},
        {"not JSON", "this is not json", false},
        {"nothing", "", false},
        {"something after the value", R"({"a":1} {"b":2})", false},
        {"a byte that is not UTF-8", "{\"s\":\"\xff\"}", false},
        {"an overlong UTF-8 form", "{\"s\":\"\xc0\xaf\"}", false},
        {"a lone surrogate", R"({"s":"\ud800"})", false},
        {"a low surrogate alone", R"({"s":"\udc00"})", false},
        {"a control character in a string", "{\"s\":\"a\x01\"}", false},
        {"a leading zero", R"({"a":01})", false},
        {"a trailing comma", R"([1,])", false},
        {"a cut-off text", R"({"a":[1,2)", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        requests.clear();
        auto r = run("hook-start", row.input, {{"TARVISH_SESSION", row.session}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(requests.size(), 1u);
        const auto expected = JSONValue::parse(row.input);
        ASSERT_EQ(expected.has_value(), row.hasPayload);
        JSONValue notice = JSONValue::object({{"kind", "hook"}, {"txSession", row.session}});
        if (expected) notice = notice.with("payload", *expected);
        EXPECT_EQ(requests[0], notice);
    }
}

// What the answer-bearing hooks take from the hook's JSON: its top-level members only, the last
// of a repeated one, a string or else the fallback, however it was spelt; and the answer
// printed whole (long ones arrive in many reads), or nothing for a blank one.
TEST_F(HookToolTest, ContextAndGateReadTheirMembersAndPrintTheWholeAnswer) {
    const std::string longAnswer =
        R"({"hookSpecificOutput":{"additionalContext":")" + std::string(300'000, 'c') + R"("}})";
    struct Row {
        const char* name;
        const char* sub;
        std::string input;
        std::string answer;
        std::string out;
    };
    const std::vector<Row> rows = {
        {"an event repeated", "hook-context", R"({"hook_event_name":"Stop","hook_event_name":"PostToolUse"})", "{}", "{}\n"},
        {"an event that is no string", "hook-context", R"({"hook_event_name":5})", "{}", "{}\n"},
        {"an event only deeper down", "hook-context", R"({"x":{"hook_event_name":"Nested"}})", "{}", "{}\n"},
        {"an event spelt with escapes", "hook-context", R"({"hook_event_name":"Post\u0054oolUse"})", "{}", "{}\n"},
        {"a member name spelt with escapes", "hook-context", R"({"hook\u005fevent_name":"PostToolUse"})", "{}", "{}\n"},
        {"no JSON", "hook-context", "not json", "{}", "{}\n"},
        {"a long answer", "hook-context", R"({"hook_event_name":"UserPromptSubmit"})", longAnswer, longAnswer + "\n"},
        {"a blank answer", "hook-context", R"({"hook_event_name":"UserPromptSubmit"})", " \t\r ", ""},
        {"a session and an agent", "gate", R"({"session_id":"s \"1\"","agent_id":"a\/b"})", "{}", "{}\n"},
        {"an agent that is no string, no session", "gate", R"({"agent_id":7})", "{}", "{}\n"},
        {"a long decision", "gate", R"({"session_id":"s"})", longAnswer, longAnswer + "\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        requests.clear();
        const bool gate = std::string(row.sub) == "gate";
        answers[gate ? "gate" : "pending"] = row.answer;
        auto r = run(gate ? "hook-gate" : row.sub, row.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, row.out);
        ASSERT_EQ(requests.size(), 2u);
        const auto payload = JSONValue::parse(row.input);
        const JSONValue data = payload.value_or(JSONValue());
        JSONValue expected =
            gate ? JSONValue::object({{"kind", "gate"}, {"txSession", "tab-1"}, {"session", data.stringOr("session_id")},
                                      {"agent", data.stringOr("agent_id")}})
                 : JSONValue::object({{"kind", "pending"}, {"txSession", "tab-1"}, {"tty", requests[1].stringOr("tty")},
                                      {"event", data.stringOr("hook_event_name", "UserPromptSubmit")}});
        if (payload && !gate) expected = expected.with("payload", *payload);
        EXPECT_EQ(requests[1], expected);
    }
}

// hook-context names the terminal of the session it runs in, as Claude Code runs it: its
// standard streams on pipes, the terminal only its session's controlling one (read from the
// process's own status); or with a stream on the terminal itself.
TEST_F(HookToolTest, ContextNamesTheTerminalOfItsSession) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    for (bool outputOnTerminal : {false, true}) {
        SCOPED_TRACE(outputOnTerminal ? "standard output on the terminal" : "streams on pipes");
        requests.clear();
        answers["pending"] = "{}";
        int input[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // a new session, so the open below makes its terminal
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 3, terminal.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        if (outputOnTerminal) posix_spawn_file_actions_adddup2(&actions, 3, STDOUT_FILENO);
        else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, 3);
        const std::string env[] = {"TARVISH_SOCKET=" + path, "TARVISH_SESSION=tab-1"};
        char* envp[] = {const_cast<char*>(env[0].c_str()), const_cast<char*>(env[1].c_str()), nullptr};
        char* argv[] = {const_cast<char*>(toolPath.c_str()), const_cast<char*>("hook-context"), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, toolPath.c_str(), &actions, &attr, argv, envp), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(input[0]);
        EXPECT_EQ(::write(input[1], promptPayload.data(), promptPayload.size()), static_cast<ssize_t>(promptPayload.size()));
        ::close(input[1]);
        int status = -1;
        test::whileLooping([&] { return ::waitpid(pid, &status, 0); });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1]["payload"], JSONValue::parse(promptPayload));
        EXPECT_EQ(requests[1].stringOr("tty"), terminal);
    }
    ::close(master);
}

}  // namespace
}  // namespace tarvish
