// Running a bar button's command: where it runs, what it reports, and sudo through our
// password window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "ActionsHarness.hpp"
#include "sessions/DetachedTarget.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

using ActionsCommandTest = ActionsFixture;

JSONValue command(const std::string& line, const std::string& destination, std::optional<std::string> cwd = std::nullopt) {
    JSONValue a = JSONValue::object({{"type", "runCommand"}, {"command", line}, {"destination", destination}});
    return cwd ? a.with("cwd", *cwd) : a;
}

}  // namespace

TEST(ActionsAskpass, OnlySudoThatRunsAsACommandAsksThroughOurWindow) {
    struct Row {
        const char* line;
        std::optional<std::string> wrapped;
    } rows[] = {
        {"sudo apt install jq", "sudo -A apt install jq"},
        {"sudo -E make install", "sudo -A -E make install"},
        {"make && sudo make install", "make && sudo -A make install"},
        {"cd x; sudo ls | sudo tee y", "cd x; sudo -A ls | sudo -A tee y"},
        {"(sudo id)", "(sudo -A id)"},
        {"  sudo id", "  sudo -A id"},
        {"make\nsudo make install", "make\nsudo -A make install"},
        {"echo sudo is here", std::nullopt},
        {"visudo", std::nullopt},
        {"sudoedit x", std::nullopt},
        {"ls", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(Actions::withAskpass(row.line), row.wrapped);
    }
}

TEST_F(ActionsCommandTest, CheckedBeforeAnythingRuns) {
    EXPECT_EQ(failure(run(JSONValue::object({{"type", "runCommand"}, {"cwd", "/no/such/folder"}}))), "Empty command");
    EXPECT_EQ(failure(run(command("ls", "background", "missing/dir"))), "Directory not found: " + project / "missing/dir");
}

TEST_F(ActionsCommandTest, NewTerminalOpensATabInTheFolder) {
    project.make("web");
    const auto& asked = world->tabs.newSessions;
    EXPECT_TRUE(run(command("npm run dev", "newTerminal", "web")).ok());
    ASSERT_EQ(asked.size(), 1u) << "a new tab";
    EXPECT_EQ(asked.back().project, project / "web");
    EXPECT_EQ(asked.back().command, "npm run dev");
    // Any other destination name opens a tab too.
    EXPECT_TRUE(run(command("make", "somewhere")).ok());
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(ActionsCommandTest, SessionDestinationTypesIntoTheTab) {
    EXPECT_TRUE(run(command("npm test", "session")).ok());
    EXPECT_EQ(terminal().sent, "npm test\r");

    // With Claude Code running, "!" turns its input into a shell command first.
    terminal().sent.clear();
    setClaudeActive(true);
    EXPECT_TRUE(run(command("npm test", "session")).ok());
    EXPECT_EQ(terminal().sent, "!");
    MainQueue::advance(0.15);
    EXPECT_EQ(terminal().sent, "!npm test");
    MainQueue::advance(0.1);
    EXPECT_EQ(terminal().sent, "!npm test\r");
}

TEST_F(ActionsCommandTest, BackgroundCommandsReportTheirOutcome) {
    struct Row {
        const char* name;
        std::string line;
        bool ok;
        std::string text;  // the message or the failure
    } rows[] = {
        {"last line", "printf 'step 1\\nstep 2\\n\\n'", true, "step 2"},
        {"silent", "true", true, "Done"},
        {"silent failure", "exit 2", false, "Command failed (2)"},
        {"noisy failure", "head -c 1000 /dev/zero | tr '\\0' x >&2; exit 1", false, std::string(300, 'x')},
        {"talks back", "echo \"$TARVISH_SESSION\"", true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto outcome = run(command(row.line, "background"));
        ASSERT_EQ(outcome.ok(), row.ok) << failure(outcome);
        std::string text = row.ok ? message(outcome).value_or("(none)") : failure(outcome);
        EXPECT_EQ(text, row.text.empty() ? session->id : row.text);
    }
    // Every result, failures too, reaches the core script with a line break.
    auto reports = scriptCalls("output");
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(reports[0][1].string(), session->id);
    EXPECT_EQ(reports[0][2].string(), "step 1\nstep 2\n");
    EXPECT_EQ(reports[2][2].string(), "\n");
}

TEST_F(ActionsCommandTest, BackgroundCommandsGetTheSocketAndSession) {
    auto outcome = run(command("printf '%s|%s' \"$TARVISH_SOCKET\" \"$TARVISH_SESSION\"", "background"));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(message(outcome), world->services.socketPath() + "|" + session->id);
}

// `make && sudo make install` runs make as the user and only `make install` through sudo, which
// asks for the password with our window (-A and SUDO_ASKPASS).
TEST_F(ActionsCommandTest, SudoElevatesOnlyItsOwnPart) {
    TempDir home;
    std::string bin = home / "bin";
    writeFile(bin + "/make", "#!/bin/sh\necho \"make $*\" >> '" + home / "make.log" + "'\n");
    writeFile(bin + "/sudo", "#!/bin/sh\necho \"$*|$SUDO_ASKPASS|$TARVISH_ASKPASS_COMMAND\" >> '" + home / "sudo.log" + "'\n");
    ::chmod((bin + "/make").c_str(), 0755);
    ::chmod((bin + "/sudo").c_str(), 0755);
    // The login shell sets PATH afresh from the system profile; the user's profile puts the
    // fakes first again.
    for (const char* profile : {".bash_profile", ".profile", ".zprofile"})
        writeFile(home / profile, "export PATH='" + bin + "':\"$PATH\"\n");
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.path().c_str(), 1);
    auto outcome = run(command("make && sudo make install", "background"));
    ::setenv("HOME", oldHome.c_str(), 1);

    ASSERT_TRUE(outcome.ok()) << failure(outcome);
    EXPECT_EQ(readFile(home / "make.log"), "make \n");
    EXPECT_EQ(readFile(home / "sudo.log"), "-A make install|" + Actions::askpassProgram() + "|make && sudo make install\n");
    EXPECT_EQ(Actions::askpassProgram().substr(Actions::askpassProgram().find_last_of('/') + 1), "tarvish-askpass");
}

// A session that follows an outside terminal has no terminal of ours to type a command into:
// it runs in the background instead, and a lone return is never sent there as a line.
TEST_F(ActionsCommandTest, OutsideTerminalSessionsRunCommandsInTheBackground) {
    session->detached = std::make_shared<DetachedTarget>("tmux", 1);
    auto outcome = run(command("echo \"$TARVISH_SESSION\"", "session"));
    ASSERT_TRUE(outcome.ok()) << failure(outcome);
    EXPECT_EQ(message(outcome), session->id);
    EXPECT_TRUE(world->tabs.newSessions.empty()) << "no new tab either";
    EXPECT_TRUE(run(JSONValue::object({{"type", "sendKeys"}, {"keys", "\r"}})).ok());
    EXPECT_EQ(terminal().sent, "");
}
