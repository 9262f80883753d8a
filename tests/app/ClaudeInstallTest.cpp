// The Claude Code install offer on a new tab's bar.
#include "../support/DesktopRecorder.hpp"
#include "PromptsHarness.hpp"
#include "app/ClaudeInstall.hpp"
#include "core/CoreEngine.hpp"

namespace tarvish::test {
namespace {

// Offers the Claude Code installer on a tab and checks what each answer types into its terminal or
// opens on the desktop. An offer is queued, so the main queue must be drained before the tab's
// controller holds the question; answers then go through that controller. Installing types a
// command line, viewing plans leaves the question up, and a new offer displaces an earlier
// question.
class ClaudeInstallTest : public PromptsTest {
protected:
    std::string sent(Session& s) { return static_cast<HeadlessTerminal&>(*s.terminal).sent; }
};

TEST_F(ClaudeInstallTest, TheInstallerAddressIsASecureBuildSetting) {
    EXPECT_EQ(std::string(ClaudeInstall::installScript).rfind("https://", 0), 0u);
    EXPECT_NE(std::string(ClaudeInstall::installScript).find("/install.sh"), std::string::npos);
    EXPECT_EQ(std::string(ClaudeInstall::plans).rfind("https://", 0), 0u);
    EXPECT_EQ(ClaudeInstall::installerCommand(),
              std::string("curl -fsSL ") + ClaudeInstall::installScript + " | bash && $HOME/.local/bin/claude");
}

TEST_F(ClaudeInstallTest, InstallTypesTheInstallerAndTheCommand) {
    struct Row {
        const char* name;
        std::string command;
        std::string tail;
    };
    // The tail is what follows "claude" in the command. It is appended to the installer line,
    // which ends in the installed claude binary, so the resumed chat carries on with the same
    // arguments.
    const std::vector<Row> rows = {
        {"plain claude", "claude", ""},
        {"a resumed chat", "claude --resume 5d0c3b2a-7e41-4f6a-9b8c-0123456789ab", " --resume 5d0c3b2a-7e41-4f6a-9b8c-0123456789ab"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = open();
        ClaudeInstall::offer(*s, row.command, *app);
        auto controller = app->ui(s->id);
        EXPECT_FALSE(controller->askPrompt.get()) << "the offer is made on the next main-queue turn";
        MainQueue::drain();
        ASSERT_TRUE(controller->askPrompt.get());
        EXPECT_EQ(controller->askPrompt.get()->question, ClaudeInstall::question);
        EXPECT_EQ(controller->askPrompt.get()->options, (std::vector<std::string>{"Install", "See plans"}));
        controller->answer(std::string("Install"));
        // \x15 is Ctrl-U, which clears anything already typed at the prompt, and \r submits the
        // line.
        EXPECT_EQ(sent(*s), "\x15" + ClaudeInstall::installerCommand() + row.tail + "\r");
    }
}

TEST_F(ClaudeInstallTest, SeePlansOpensThePlansPageAndKeepsTheQuestion) {
    auto& launches = DesktopRecorder::shared();
    // The recorder is shared by the process, so launches from earlier tests are dropped before
    // lines()[0] is read.
    launches.clear();
    auto s = open();
    ClaudeInstall::offer(*s, "claude", *app);
    MainQueue::drain();
    auto controller = app->ui(s->id);
    controller->answer(std::string("See plans"));
    EXPECT_TRUE(controller->askPrompt.get()) << "the question stays on the bar";
    EXPECT_TRUE(sent(*s).empty());
    ASSERT_TRUE(launches.waitFor(1));
    EXPECT_EQ(launches.lines()[0], std::string("browser ") + ClaudeInstall::plans);
    controller->answer(std::nullopt);
    EXPECT_TRUE(sent(*s).empty()) << "a dropped question types nothing";
}

TEST_F(ClaudeInstallTest, ANewerQuestionReplacesTheOffer) {
    auto s = open();
    Replies earlier;
    auto controller = app->ui(s->id);
    // Turns "no choice" into the text "null", so that a reply without a choice can be told apart
    // from no reply at all.
    controller->askReply = [r = earlier.reply()](std::optional<std::string> c) { r(c ? *c : std::string("null")); };
    controller->askPrompt.set(SessionUI::AskPrompt{"Deploy?", {"Yes"}});
    ClaudeInstall::offer(*s, "claude", *app);
    MainQueue::drain();
    EXPECT_EQ(earlier.got, (std::vector<std::optional<std::string>>{std::string("null")})) << "the earlier ask gets no choice";
    EXPECT_EQ(controller->askPrompt.get()->question, ClaudeInstall::question);
}

}  // namespace
}  // namespace tarvish::test
