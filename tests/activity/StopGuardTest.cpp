// A stop signals only what the script picked and the guard finds ours, through a pidfd that
// cannot reach a process which took over a reused id.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "activity/StopGuard.hpp"
#include "../support/TestChild.hpp"

using namespace tarvish;

namespace {

using Child = test::TestChild;

ProcessTable::Row rowOf(const std::vector<ProcessTable::Row>& rows, pid_t pid) {
    for (const auto& row : rows)
        if (row.pid == pid) return row;
    return {};
}

}  // namespace

TEST(StopGuard, OnlyNumbersAboveOneOtherThanOursAreTaken) {
    const pid_t own = ::getpid();
    const std::string ownText = std::to_string(own);
    const std::pair<std::string, std::vector<pid_t>> cases[] = {
        {"[1, 0, -5, " + ownText + ", \"4242\", 4242]", {4242}},
        {"[4242.9, null, {}, [7], true, 77]", {4242, 77}},
        {"[1e30, 2]", {2}},
        {"{\"pid\": 4242}", {}},
        {"4242", {}},
        {"", {}},
        {"not json", {}},
    };
    for (const auto& [answer, ids] : cases) EXPECT_EQ(StopGuard::idsOf(answer, own), ids) << answer;
}

TEST(StopGuard, OnlyProcessesOfOurTabsPass) {
    Child tabbed({"/bin/sleep", "30"}, {"TARVISH_SESSION=tab-1"});
    Child otherTab({"/bin/sleep", "30"}, {"TARVISH_SESSION=tab-2"});
    Child untabbed({"/bin/sleep", "30"}, {});
    ProcessTable table;
    auto rows = table.rows();
    StopGuard::Scope scope;
    scope.uid = ::getuid();
    scope.tabs = {"tab-1"};

    StopGuard guard;
    EXPECT_TRUE(guard.allows(rows, tabbed.pid, scope));
    EXPECT_FALSE(guard.allows(rows, otherTab.pid, scope));
    EXPECT_FALSE(guard.allows(rows, untabbed.pid, scope));
    EXPECT_FALSE(guard.allows(rows, 1, scope));
    EXPECT_FALSE(guard.allows(rows, 999999999, scope));

    // A descendant of a tab's shell passes; so does one on an outside terminal's tty.
    StopGuard::Scope shells = scope;
    shells.tabs.clear();
    shells.shells = {::getpid()};
    EXPECT_TRUE(StopGuard().allows(rows, untabbed.pid, shells));
    EXPECT_FALSE(StopGuard().allows(rows, ::getpid(), shells));
    StopGuard::Scope ttys = scope;
    ttys.tabs.clear();
    ttys.ttys = {rowOf(rows, untabbed.pid).tty};
    EXPECT_EQ(StopGuard().allows(rows, untabbed.pid, ttys), rowOf(rows, untabbed.pid).tty != "?");
    // Having no tty is nothing to share.
    ttys.ttys = {"?"};
    EXPECT_FALSE(StopGuard().allows(rows, untabbed.pid, ttys));

    // Another user's process never passes, even when everything else matches.
    StopGuard::Scope stranger = scope;
    stranger.uid = scope.uid + 1;
    EXPECT_FALSE(StopGuard().allows(rows, tabbed.pid, stranger));

    // Once passed, it stays eligible though the scope no longer names it.
    StopGuard::Scope later = scope;
    later.tabs.clear();
    EXPECT_TRUE(guard.allows(rows, tabbed.pid, later));
}

TEST(StopGuard, TheSignalReachesOnlyTheListedProcess) {
    Child child({"/bin/sleep", "30"}, {});
    auto start = ProcessTable::startTime(child.pid);
    ASSERT_TRUE(start);
    EXPECT_FALSE(StopGuard::send(child.pid, *start + 1, SIGTERM));
    EXPECT_FALSE(child.endsWithin(std::chrono::milliseconds(200)));
    EXPECT_TRUE(StopGuard::send(child.pid, *start, SIGTERM));
    EXPECT_TRUE(child.endsWithin(std::chrono::seconds(2)));
    EXPECT_FALSE(StopGuard::send(999999999, 0, SIGTERM));
}

TEST(StopGuard, AChildIgnoringTermIsKilledByTheSecondSignal) {
    Child stubborn({"/bin/sh", "-c", "trap '' TERM; while :; do sleep 0.05; done"}, {});
    Child polite({"/bin/sleep", "30"}, {});
    const auto stubbornStart = ProcessTable::startTime(stubborn.pid), politeStart = ProcessTable::startTime(polite.pid);
    ASSERT_TRUE(stubbornStart && politeStart);
    const pid_t politePid = polite.pid;
    // The shell has set its trap once it runs its first sleep.
    auto sleeping = [&] {
        for (const auto& row : ProcessTable().rows())
            if (row.ppid == stubborn.pid) return true;
        return false;
    };
    for (int i = 0; i < 400 && !sleeping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(StopGuard::send(stubborn.pid, *stubbornStart, SIGTERM));
    EXPECT_TRUE(StopGuard::send(polite.pid, *politeStart, SIGTERM));
    EXPECT_TRUE(polite.endsWithin(std::chrono::seconds(2)));
    EXPECT_FALSE(stubborn.endsWithin(std::chrono::milliseconds(300)));
    // The second step finds the polite one gone and leaves it be; the stubborn one dies.
    EXPECT_FALSE(StopGuard::send(politePid, *politeStart, SIGKILL));
    EXPECT_TRUE(StopGuard::send(stubborn.pid, *stubbornStart, SIGKILL));
    EXPECT_TRUE(stubborn.endsWithin(std::chrono::seconds(2)));
}
