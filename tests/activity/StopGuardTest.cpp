// A stop signals only what the script picked and the guard finds ours (started from one of our
// tabs as the process tree shows it, never by what a process says of itself), through a pidfd
// that cannot reach a process which took over a reused id.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "activity/StopGuard.hpp"
#include "../support/TestChild.hpp"
#include "../support/WaitUntil.hpp"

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

// The children of a process, as /proc lists them, waited for until there are `count`.
std::vector<pid_t> childrenOf(pid_t pid, size_t count) {
    std::vector<pid_t> out;
    test::waitUntil([&] {
        out.clear();
        std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        for (pid_t child; in >> child;) out.push_back(child);
        return out.size() >= count;
    });
    return out;
}

TEST(StopGuard, OnlyWhatDescendsFromOurTabsPasses) {
    // A tab's shell with a child; a process that only carries the tab's id; one with nothing.
    Child shell({"/bin/sh", "-c", "/bin/sleep 30 & wait"}, {});
    const auto kids = childrenOf(shell.pid, 1);
    ASSERT_EQ(kids.size(), 1u);
    const pid_t child = kids[0];
    Child forged({"/bin/sleep", "30"}, {"TARVISH_SESSION=tab-1"});
    Child untabbed({"/bin/sleep", "30"}, {});
    StopGuard::Scope scope;
    scope.uid = ::getuid();
    scope.tabs = {"tab-1"};
    scope.shells = {{shell.pid, "tab-1"}};
    ProcessTable table;
    TabLineage lineage;
    auto rows = lineage.traced(table.rows(), scope);
    EXPECT_EQ(rowOf(rows, child).tab, "tab-1");
    EXPECT_EQ(rowOf(rows, forged.pid).tab, "-") << "the environment is not taken on its word";
    EXPECT_EQ(rowOf(rows, shell.pid).tab, "-") << "the shell is the tab, not something it started";

    StopGuard guard;
    EXPECT_TRUE(guard.allows(rows, child, scope));
    EXPECT_FALSE(guard.allows(rows, forged.pid, scope));
    EXPECT_FALSE(guard.allows(rows, untabbed.pid, scope));
    EXPECT_FALSE(guard.allows(rows, shell.pid, scope));
    EXPECT_FALSE(guard.allows(rows, 1, scope));
    EXPECT_FALSE(guard.allows(rows, 999999999, scope));

    // One on an outside terminal's tty passes; having no tty is nothing to share.
    StopGuard::Scope ttys = scope;
    ttys.tabs.clear();
    ttys.shells.clear();
    ttys.ttys = {rowOf(rows, untabbed.pid).tty};
    EXPECT_EQ(StopGuard().allows(rows, untabbed.pid, ttys), rowOf(rows, untabbed.pid).tty != "?");
    ttys.ttys = {"?"};
    EXPECT_FALSE(StopGuard().allows(rows, untabbed.pid, ttys));

    // Another user's process never passes, even when everything else matches.
    StopGuard::Scope stranger = scope;
    stranger.uid = scope.uid + 1;
    EXPECT_FALSE(StopGuard().allows(rows, child, stranger));

    // Once passed, it stays eligible though the scope no longer names it.
    StopGuard::Scope later = scope;
    later.tabs.clear();
    later.shells.clear();
    EXPECT_TRUE(guard.allows(lineage.traced(table.rows(), later), child, later));
}

// A process seen under a tab's shell keeps its tab after it left the tree (its parent ended and
// something else adopted it); one never seen there never gets it.
TEST(StopGuard, WhatWasSeenStartedFromATabStaysItsAfterItLeftTheTree) {
    auto parent = std::make_unique<Child>(std::vector<std::string>{"/bin/sh", "-c", "/bin/sleep 30 & wait"},
                                          std::vector<std::string>{});
    const auto kids = childrenOf(parent->pid, 1);
    ASSERT_EQ(kids.size(), 1u);
    const pid_t left = kids[0];
    StopGuard::Scope scope;
    scope.uid = ::getuid();
    scope.tabs = {"tab-1"};
    scope.shells = {{parent->pid, "tab-1"}};
    ProcessTable table;
    TabLineage lineage;
    EXPECT_EQ(rowOf(lineage.traced(table.rows(), scope), left).tab, "tab-1");
    EXPECT_GE(lineage.recordedCount(), 1u);

    // The shell goes; its child is adopted elsewhere.
    ::kill(parent->pid, SIGKILL);
    ASSERT_TRUE(parent->endsWithin(std::chrono::seconds(5)));
    parent.reset();
    auto rows = lineage.traced(table.rows(), scope);
    EXPECT_NE(rowOf(rows, left).ppid, 0);
    EXPECT_EQ(rowOf(rows, left).tab, "tab-1");
    EXPECT_TRUE(StopGuard().allows(rows, left, scope));
    auto start = ProcessTable::startTime(left);
    ASSERT_TRUE(start);
    EXPECT_TRUE(StopGuard::send(left, *start, SIGKILL));  // ours: started by the test's shell
}

// Run as root, the application could signal anyone: another user's process is never listed,
// not even one its tab started.
TEST(StopGuard, AsRootOtherUsersProcessesAreNeverListed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process as another user";
    Child shell({"/bin/sh", "-c", "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /bin/sleep 30 & /bin/sleep 30 & wait"},
                {});
    const auto kids = childrenOf(shell.pid, 2);
    ASSERT_EQ(kids.size(), 2u);
    // Until setpriv has changed its user, both are root's.
    auto ownedByNobody = [&] {
        for (pid_t kid : kids) {
            struct stat st {};
            if (::stat(("/proc/" + std::to_string(kid)).c_str(), &st) == 0 && st.st_uid == 65534) return true;
        }
        return false;
    };
    ASSERT_TRUE(test::waitUntil(ownedByNobody));
    StopGuard::Scope scope;
    scope.uid = ::getuid();
    scope.tabs = {"tab-1"};
    scope.shells = {{shell.pid, "tab-1"}};
    ProcessTable table;
    TabLineage lineage;
    auto rows = lineage.traced(table.rows(), scope);
    size_t listed = 0;
    for (pid_t kid : kids) {
        const auto row = rowOf(rows, kid);
        if (row.pid == 0) continue;
        ++listed;
        EXPECT_EQ(row.uid, scope.uid) << "another user's process is listed";
        EXPECT_EQ(row.tab, "tab-1");
    }
    EXPECT_EQ(listed, 1u);
    for (const auto& row : rows) EXPECT_EQ(row.uid, scope.uid) << row.command;
    for (pid_t kid : kids) ::kill(kid, SIGKILL);  // both started by the test's shell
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
