// Stopping processes with real children of the test: the script's verify answer is filtered to
// process ids that are ours (the test's own children carrying a tab's session id), a child that
// ignores the termination signal is killed about 3 s later, one that ends is not signalled again,
// and nothing outside our tabs is ever hit.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <mutex>

#include "../support/TestChild.hpp"
#include "ActivityHarness.hpp"
#include "sessions/Session.hpp"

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
    // A child of the test that inherited the tab (or no tab at all).
    std::unique_ptr<TestChild> child(std::vector<std::string> argv, bool ofTab = true) {
        std::vector<std::string> env{"PATH=/usr/bin:/bin"};
        if (ofTab) env.push_back("TARVISH_SESSION=" + tab->id);
        return std::make_unique<TestChild>(std::move(argv), std::move(env));
    }
    ActivityProc entry(const std::string& key) {
        ActivityProc p;
        p.key = key;
        p.claude = tab->id;
        p.command = "sleep 600";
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

TEST_F(ActivityStopTest, OnlyOurOwnProcessesFromTheVerifyAnswerAreSignalled) {
    auto ours = child({"/bin/sleep", "600"});
    auto stranger = child({"/bin/sleep", "600"}, false);
    const pid_t oursPid = ours->pid;
    const std::string ids = "[1, 0, -5, OWN, \"" + std::to_string(ours->pid) + "\", " + std::to_string(stranger->pid) +
                            ", 2147483648, 1.5e300, " + std::to_string(ours->pid) + ".7]";
    probe("setVerify", {ids});
    const int before = monitor->refreshes();
    monitor->stop({entry("k1")}, false);
    EXPECT_TRUE(ours->endsWithin(std::chrono::seconds(10)));
    untilKillStep(before);
    EXPECT_EQ(signals(), (std::vector<std::pair<pid_t, int>>{{oursPid, SIGTERM}})) << "the ended child is not killed";
    EXPECT_FALSE(stranger->endsWithin(std::chrono::milliseconds(10))) << "a process outside our tabs lives on";
    EXPECT_EQ(probeJSON("marks"), JSONValue::array({"k1"}));
}

TEST_F(ActivityStopTest, AChildThatIgnoresTheTerminationIsKilledLater) {
    auto stubborn = child({"/bin/sh", "-c", "trap '' TERM; exec /bin/sleep 600"});
    const pid_t pid = stubborn->pid;
    probe("setVerify", {"[" + std::to_string(pid) + "]"});
    const int before = monitor->refreshes();
    monitor->stop({entry("k2")}, false);
    EXPECT_FALSE(stubborn->endsWithin(std::chrono::milliseconds(1500))) << "the termination is ignored";
    untilKillStep(before);
    EXPECT_TRUE(stubborn->endsWithin(std::chrono::seconds(5)));
    EXPECT_EQ(signals(), (std::vector<std::pair<pid_t, int>>{{pid, SIGTERM}, {pid, SIGKILL}}));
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
