// `tarvish attach` and `tarvish choose` from a tmux pane outside Tarvish: the tool finds the
// running application's socket by itself and asks a private tmux server for the pane's terminal.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "../TestSupport.hpp"
#include "../app/SocketTestSupport.hpp"
#include "../support/TmuxServer.hpp"
#include "app/SocketServer.hpp"
#include "platform/Shell.hpp"

namespace tarvish {
namespace {

const std::string toolPath = std::string(TARVISH_BUILD_DIR) + "/tarvish";

// A socket file nobody serves, left by a process that has ended.
void leftBehind(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

class AttachToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(data.path() + "/run");
        server.setOnMessage([this](const JSONValue& request, const std::string&, SocketServer::Reply reply) {
            requests.push_back(request);
            reply(request.stringOr("kind") == "choose" ? R"({"choice":"split"})" : attachAnswer);
        });
        ASSERT_TRUE(server.start().ok());
        ASSERT_TRUE(tmux.ok());
        // An older application's socket whose process is gone, touched last: never chosen.
        leftBehind(data.path() + "/run/mac-999999999.sock");
    }
    ShellResult run(const std::string& sub, std::map<std::string, std::string> env) {
        env.try_emplace("TARVISH_SOCKET", "");
        env.try_emplace("TARVISH_DIR", data.path());
        env.try_emplace("TMUX", tmux.socket() + "," + std::to_string(tmux.pid()) + ",0");
        env.try_emplace("TMUX_PANE", tmux.pane("#{pane_id}"));
        return test::whileLooping([&] { return Shell::runArgv({toolPath, sub}, project.path(), std::nullopt, env, 20); });
    }

    test::TempDir data, project;
    SocketServer server{data.path() + "/run/mac-" + std::to_string(::getpid()) + ".sock"};
    test::TmuxServer tmux{"attach-tool"};
    std::vector<JSONValue> requests;
    std::string attachAnswer = R"({"status":"ok","session":"s-1"})";
};

TEST_F(AttachToolTest, AttachAsksForABarForThePanesTerminal) {
    auto r = run("attach", {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"status\":\"ok\",\"session\":\"s-1\"}\n");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], JSONValue::object({{"kind", "attach"}, {"bundleId", "tmux"}, {"cwd", project.path()},
                                              {"tty", tmux.pane("#{pane_tty}")}, {"socket", tmux.socket()},
                                              {"follow", true}, {"arrange", "auto"}}));

    r = run("choose", {});
    EXPECT_EQ(r.out, "{\"choice\":\"split\"}\n");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].stringOr("kind"), "choose");
}

// An application that found no terminal to attach to: the tool says its sentence and fails,
// so that Claude Code's Bash tool reports it.
TEST_F(AttachToolTest, AnAttachThatFoundNothingFails) {
    struct Row {
        const char* name;
        std::string answer;
        const char* error;
    };
    const Row rows[] = {
        {"the application's sentence", R"({"status":"invalid","errors":["couldn't find the terminal app to attach to"]})",
         "tarvish: couldn't find the terminal app to attach to\n"},
        {"no sentence", R"({"status":"invalid"})", "tarvish: no bar came for this chat\n"},
        {"not JSON", "what?", "tarvish: no bar came for this chat\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        attachAnswer = row.answer;
        auto r = run("attach", {});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, row.error);
        EXPECT_EQ(r.out, row.answer + "\n");
    }
}

TEST_F(AttachToolTest, OutsideTmuxNothingIsSent) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> env;
        const char* error;
    };
    const Row rows[] = {
        {"not in tmux", {{"TMUX", ""}, {"TMUX_PANE", ""}}, "tarvish: this chat does not run in tmux\n"},
        {"a pane that is no pane id", {{"TMUX_PANE", "-t%0"}}, "tarvish: this chat does not run in tmux\n"},
        {"a pane the server does not have", {{"TMUX_PANE", "%4242"}}, "tarvish: this chat does not run in tmux\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = run("attach", row.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, row.error);
    }
    EXPECT_TRUE(requests.empty());
}

}  // namespace
}  // namespace tarvish
