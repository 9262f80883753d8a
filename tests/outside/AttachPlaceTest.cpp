// Where an attach request's chat runs, against real tmux servers: a server started with
// `tmux -S <path>` keeps its socket outside the user's tmux folder and is found from the socket
// the client names; without it, or with a socket that is not a tmux server of this user's, the
// request is refused with the application's sentence.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "../app/PromptsHarness.hpp"
#include "app/AttachRequests.hpp"
#include "outside/SplitBarController.hpp"
#include "platform/Shell.hpp"

namespace tarvish::test {
namespace {

// A tmux server on a socket of the test's choosing, ended by its process id.
class ServerElsewhere {
public:
    explicit ServerElsewhere(std::string socket) : socket_(std::move(socket)) {
        if (tmux({"new-session", "-d", "-s", "main", "-x", "120", "-y", "30", "--", "sleep", "600"}).status != 0) return;
        pid_ = static_cast<pid_t>(std::atol(tmux({"display-message", "-p", "#{pid}"}).out.c_str()));
        tty_ = tmux({"display-message", "-p", "-t", "main", "#{pane_tty}"}).out;
        while (!tty_.empty() && tty_.back() == '\n') tty_.pop_back();
    }
    ~ServerElsewhere() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    ShellResult tmux(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"tmux", "-S", socket_, "-f", "/dev/null"};
        argv.insert(argv.end(), args.begin(), args.end());
        return Shell::runArgv(argv, std::nullopt, std::nullopt, {}, 10);
    }
    bool ok() const { return pid_ > 0 && tty_.rfind("/dev/pts/", 0) == 0; }
    const std::string& tty() const { return tty_; }
    pid_t pid() const { return pid_; }

private:
    std::string socket_;
    pid_t pid_ = 0;
    std::string tty_;
};

class AttachPlaceTest : public PromptsTest {
protected:
    JSONValue attach(JSONValue::Object fields) {
        fields.emplace("kind", JSONValue("attach"));
        fields.emplace("bundleId", JSONValue("tmux"));
        fields.emplace("cwd", JSONValue(project.path()));
        fields.emplace("arrange", JSONValue("auto"));
        Replies r;
        AttachRequests::attach(*app, JSONValue(std::move(fields)), r.reply());
        EXPECT_TRUE(MainQueue::runUntil([&] { return !r.got.empty(); }, 20));
        return r.json();
    }
    TempDir elsewhere;
};

TEST_F(AttachPlaceTest, AServerOutsideTheTmuxFolderIsFoundFromTheClientsSocket) {
    const std::string socket = elsewhere.path() + "/my-tmux";
    ServerElsewhere server(socket);
    ASSERT_TRUE(server.ok());
    const JSONValue refused = *JSONValue::parse(AttachRequests::appNotFound);

    struct Row {
        const char* name;
        std::optional<std::string> socket;
        bool attached;
    };
    const Row rows[] = {
        {"no socket named: the tmux folder has no such server", std::nullopt, false},
        {"a path that is no socket", elsewhere.path(), false},
        {"a socket with no such pane", elsewhere.path() + "/missing", false},
        {"the server's own socket", socket, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        JSONValue::Object fields{{"tty", JSONValue(server.tty())}};
        if (row.socket) fields.emplace("socket", JSONValue(*row.socket));
        const JSONValue answer = attach(std::move(fields));
        if (!row.attached) {
            EXPECT_EQ(answer, refused);
            continue;
        }
        ASSERT_EQ(answer.stringOr("status"), "ok") << answer.json();
        auto session = app->session(answer.stringOr("session"));
        ASSERT_TRUE(session && session->detached && session->floating);
        EXPECT_EQ(session->detached->socket, socket);
        EXPECT_EQ(session->detached->pid, server.pid());
        EXPECT_EQ(session->floating->paneId(), (Tmux::PaneId{socket, 0}));
    }
}

}  // namespace
}  // namespace tarvish::test
