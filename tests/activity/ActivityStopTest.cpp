// Stopping processes with real processes of the test: the tab's shell is a process of the
// test's, and the script's verify answer is filtered to the processes that descend from it. A
// process that only carries the tab's id in its environment is never signalled; a child that
// ignores the termination signal is killed about 3 s later, one that ends is not signalled
// again; an entry that no signal reached is not shown as stopped.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <mutex>

#include "../support/TestChild.hpp"
#include "ActivityWorldTest.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::test {
namespace {

class ActivityStopTest : public ActivityTest {
protected:
    void SetUp() override {
        ActivityTest::SetUp();
        tab = open(projects.make("app"));
        monitor->signalled = [this](pid_t pid, int signal) {
            std::lock_guard<std::mutex> hold(lock);
            sent.emplace_back(pid, signal);
        };
    }
    std::vector<std::pair<pid_t, int>> signals() {
        std::lock_guard<std::mutex> hold(lock);
        return sent;
    }
    // A process started outside the tab that carries the tab's id all the same.
    std::unique_ptr<TestChild> stranger() {
        return std::make_unique<TestChild>(std::vector<std::string>{"/bin/sleep", "600"},
                                           std::vector<std::string>{"PATH=/usr/bin:/bin", "TARVISH_SESSION=" + tab->id});
    }
    ActivityProc entry(const std::string& key) {
        ActivityProc p;
        p.key = key;
        p.claude = tab->id;
        p.command = p.shortCommand = "sleep 600";
        p.status = "running";
        return p;
    }
    // Runs the main loop until the kill step's refresh arrived.
    void untilKillStep(int refreshesBefore) {
        ASSERT_TRUE(MainQueue::runUntil([&] { return monitor->refreshes() > refreshesBefore; }, 20));
    }

    std::shared_ptr<Session> tab;
    std::mutex lock;
    std::vector<std::pair<pid_t, int>> sent;
};

TEST_F(ActivityStopTest, OnlyProcessesOfTheTabsTreeFromTheVerifyAnswerAreSignalled) {
    TabShell shell(*tab, {"/bin/sleep 600"});
    ASSERT_EQ(shell.children.size(), 1u);
    const pid_t ours = shell.children[0];
    auto forged = stranger();
    const std::string ids = "[1, 0, -5, OWN, \"" + std::to_string(ours) + "\", " + std::to_string(forged->pid) + ", " +
                            std::to_string(shell.pid()) + ", 2147483648, 1.5e300, " + std::to_string(ours) + ".7]";
    probe("setVerify", {ids});
    const int before = monitor->refreshes();
    monitor->stop({entry("k1")}, false);
    EXPECT_TRUE(MainQueue::runUntil([&] { return TabShell::ended(ours); }, 10));
    untilKillStep(before);
    EXPECT_EQ(signals(), (std::vector<std::pair<pid_t, int>>{{ours, SIGTERM}})) << "the ended child is not killed";
    EXPECT_FALSE(forged->endsWithin(std::chrono::milliseconds(10))) << "the tab's id in its environment is not enough";
    EXPECT_EQ(probeJSON("marks"), JSONValue::array({"k1"}));
}

TEST_F(ActivityStopTest, AChildThatIgnoresTheTerminationIsKilledLater) {
    TabShell shell(*tab, {"/bin/sh -c \"trap '' TERM; exec /bin/sleep 600\""});
    ASSERT_EQ(shell.children.size(), 1u);
    const pid_t pid = shell.children[0];
    // The trap is set once the child runs sleep.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return ProcessTable::readProcFile("/proc/" + std::to_string(pid) + "/comm") == "sleep\n"; }, 30));
    probe("setVerify", {"[" + std::to_string(pid) + "]"});
    const int before = monitor->refreshes();
    monitor->stop({entry("k2")}, false);
    EXPECT_FALSE(MainQueue::runUntil([&] { return TabShell::ended(pid); }, 1.5)) << "the termination is ignored";
    untilKillStep(before);
    EXPECT_TRUE(MainQueue::runUntil([&] { return TabShell::ended(pid); }, 30));
    EXPECT_EQ(signals(), (std::vector<std::pair<pid_t, int>>{{pid, SIGTERM}, {pid, SIGKILL}}));
}

// Nothing the script picked is ours (here: a process that only says it belongs to the tab):
// the entry is not marked stopped, and the bar says it could not be stopped.
TEST_F(ActivityStopTest, AStopThatReachesNothingIsNoStop) {
    TabShell shell(*tab, {"/bin/sleep 600"});
    auto forged = stranger();
    probe("setVerify", {"[" + std::to_string(forged->pid) + "]"});
    const int before = monitor->refreshes();
    monitor->stop({entry("k3")}, true);
    ASSERT_TRUE(MainQueue::runUntil([&] { return table().ui(tab->id)->toastText.get().has_value(); }, 10));
    EXPECT_EQ(table().ui(tab->id)->toastText.get(), std::optional<std::string>("Couldn't stop sleep 600: it is still running."));
    EXPECT_TRUE(table().ui(tab->id)->toastIsError);
    untilKillStep(before);
    EXPECT_TRUE(signals().empty());
    EXPECT_EQ(probeJSON("marks"), JSONValue::array({})) << "it is not shown as stopped";
    EXPECT_FALSE(forged->endsWithin(std::chrono::milliseconds(10)));
    for (const auto& note : tab->forClaude) EXPECT_NE(note.rfind("I stopped ", 0), 0u) << note;
}

TEST_F(ActivityStopTest, AnEmptyStopDoesNothing) {
    monitor->stop({}, true);
    monitor->core()->flush();
    EXPECT_EQ(probeJSON("marks"), JSONValue::array({}));
    MainQueue::advance(5);
    EXPECT_EQ(monitor->refreshes(), 0);
}

}  // namespace
}  // namespace tarvish::test
