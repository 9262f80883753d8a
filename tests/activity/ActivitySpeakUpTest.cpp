// Speak-up questions with the shipped core script deciding: a process left running after its
// Claude finished raises one question on that Claude's bar (else on the active tab's, naming the
// project), only on a free bar; the acting answer stops what is still left; the question goes
// when its reason does, and a key is never asked twice.
#include <gtest/gtest.h>

#include "ActivityWorldTest.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::test {
namespace {

class ActivitySpeakUpTest : public ActivityTest {
protected:
    void SetUp() override {
        ActivityTest::SetUp();
        useShippedMain();
        tab = open(projects.make("shop"));
        other = open(projects.make("notes"));
    }
    // The activity script answers a snapshot where the Claude of `claudeId` left processes.
    void leftBy(const std::string& claudeId, std::vector<std::string> keys, const std::string& status = "left") {
        ActivitySnapshot snap;
        ActivityClaude c;
        c.id = claudeId;
        c.name = "billing-api";
        c.spark = std::vector<double>(10, 0);
        for (const auto& key : keys) {
            ActivityProc p;
            p.key = key;
            p.claude = claudeId;
            p.command = p.shortCommand = "node server.js";
            p.rule = "Bash(node server.js:*)";
            p.status = status;
            p.alive = 1;
            c.procs.push_back(p);
            if (status == "left") ++snap.counts.left;
        }
        snap.claudes.push_back(c);
        probe("setAnswer", {snap.json()});
    }
    std::optional<SessionUI::AskPrompt> prompt(Session& s) { return table().ui(s.id)->askPrompt.get(); }

    std::shared_ptr<Session> tab, other;
};

TEST_F(ActivitySpeakUpTest, OnTheClaudesOwnBarWithTheActingAnswerFirst) {
    leftBy(tab->id, {"p1"});
    refreshNow();
    auto shown = prompt(*tab);
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->question.find("node server.js"), std::string::npos) << shown->question;
    EXPECT_EQ(shown->question.find("billing-api"), std::string::npos) << "its own bar: not named";
    ASSERT_EQ(shown->options.size(), 2u);
    EXPECT_EQ(shown->options[0], "Stop it");
    EXPECT_EQ(monitor->asked().size(), 1u);

    // While it stands and its reason holds, nothing more is raised.
    refreshNow();
    EXPECT_EQ(monitor->asked().size(), 1u);
    EXPECT_EQ(prompt(*tab), shown);

    // The acting answer stops what is still left: here a process under the tab's shell.
    TabShell shell(*tab, {"/bin/sleep 600"});
    ASSERT_EQ(shell.children.size(), 1u);
    probe("setVerify", {"[" + std::to_string(shell.children[0]) + "]"});
    table().ui(tab->id)->answer(shown->options[0]);
    monitor->core()->flush();
    MainQueue::drain();
    EXPECT_EQ(probeJSON("marks"), JSONValue::array({"p1"}));
    ASSERT_EQ(tab->forClaude.size(), 1u);
    EXPECT_EQ(tab->forClaude[0].rfind("I stopped ", 0), 0u);
}

TEST_F(ActivitySpeakUpTest, WithoutItsOwnBarItGoesToTheActiveTabNamed) {
    world->activate(*other);
    leftBy("closed-tab", {"p1", "p2"});
    refreshNow();
    auto shown = prompt(*other);
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->question.find("billing-api"), std::string::npos) << shown->question;
}

TEST_F(ActivitySpeakUpTest, ABusyBarGetsNothingAndNothingIsRemembered) {
    leftBy(tab->id, {"p1"});
    auto ui = table().ui(tab->id);
    const std::vector<std::function<void(bool)>> busy = {
        [&](bool on) { ui->mode.set(on ? SessionUI::Mode::proposal() : SessionUI::Mode::idle()); },
        [&](bool on) { ui->listening.set(on); },
        [&](bool on) {
            if (on) ui->putQuestion({"Other question?", {"Yes", "No"}}, [](std::optional<std::string>) {});
            else ui->expireAsk();
        },
    };
    for (size_t i = 0; i < busy.size(); ++i) {
        busy[i](true);
        refreshNow();
        EXPECT_TRUE(monitor->asked().empty()) << i;
        busy[i](false);
    }
    refreshNow();
    EXPECT_EQ(monitor->asked().size(), 1u);
}

TEST_F(ActivitySpeakUpTest, TheOtherAnswerDoesNothingAndTheKeyIsNotAskedAgain) {
    leftBy(tab->id, {"p1"});
    refreshNow();
    table().ui(tab->id)->answer(prompt(*tab)->options[1]);
    refreshNow();
    EXPECT_FALSE(prompt(*tab));
    EXPECT_EQ(monitor->asked().size(), 1u);
    EXPECT_EQ(probeJSON("marks"), JSONValue::array({}));
}

TEST_F(ActivitySpeakUpTest, AQuestionWhoseReasonWentIsWithdrawn) {
    leftBy(tab->id, {"p1"});
    refreshNow();
    ASSERT_TRUE(prompt(*tab));
    leftBy(tab->id, {"p1"}, "stopped");
    refreshNow();
    EXPECT_FALSE(prompt(*tab));
    EXPECT_EQ(probeJSON("marks"), JSONValue::array({})) << "a withdrawn question stops nothing";
}

}  // namespace
}  // namespace tarvish::test
