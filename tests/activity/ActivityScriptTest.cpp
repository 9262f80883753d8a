// The shipped core script in the monitor's own context, over the real process table: a process
// that left its tab's session and whose parent ended (as "nohup x &" leaves it) is adopted by the
// tab's shell, a real one on a pseudo-terminal, so it still belongs to the tab; it shows as left
// running once Claude is gone, and a stop picks and verifies it through the script and ends it.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "../support/TestChild.hpp"
#include "ActivityWorldTest.hpp"
#include "platform/ProcessTable.hpp"
#include "sessions/Pty.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTerminal.hpp"

namespace tarvish::test {
namespace {

// A process of ours is gone, or a zombie nobody reaped yet.
bool ended(pid_t pid) {
    const std::string stat = ProcessTable::readProcFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

class ActivityScriptTest : public ActivityTest {
protected:
    void SetUp() override {
        monitorScript = std::string(TARVISH_SOURCE_DIR) + "/resources/tarvish-core.js";
        SessionWorldTest::SetUp();
        startMonitor(monitorScript);
        tab = open(projects.make("shop"));
    }
    void TearDown() override {
        if (orphan > 0 && !ended(orphan)) ::kill(orphan, SIGKILL);  // our own child, by its pid
        if (shell) {
            const pid_t pid = shell->pid();
            ::kill(pid, SIGKILL);  // the tab's stand-in shell, ours
            ::waitpid(pid, nullptr, 0);
        }
        ActivityTest::TearDown();
    }
    // The tab's shell, on a pseudo-terminal as a tab's is, starts `sleep 600` in a session of
    // its own from a subshell that exits at once.
    pid_t startOrphan() {
        const std::string pidFile = files / "orphan.pid";
        PtyCommand command{"/bin/sh",
                           {"-c", "( /usr/bin/setsid /bin/sleep 600 </dev/null >/dev/null 2>&1 & echo $! > " + pidFile +
                                      " ); exec /bin/sleep 600"},
                           "",
                           {"PATH=/usr/bin:/bin", "TARVISH_SESSION=" + tab->id},
                           files.path()};
        auto started = Pty::spawn(command, 24, 80);
        EXPECT_TRUE(started);
        if (!started) return 0;
        shell = std::move(started.value());
        static_cast<HeadlessTerminal&>(*tab->terminal).pid = shell->pid();
        for (int i = 0; i < 200 && readFile(pidFile).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return static_cast<pid_t>(std::stol("0" + readFile(pidFile)));
    }
    const ActivityProc* entryOf(pid_t) {
        for (const auto& c : monitor->snapshot.get().claudes)
            if (c.id == tab->id)
                for (const auto& p : c.procs)
                    if (p.command == "/bin/sleep 600") return &p;
        return nullptr;
    }

    TempDir files;
    std::shared_ptr<Session> tab;
    pid_t orphan = 0;
    std::unique_ptr<Pty> shell;
};

TEST_F(ActivityScriptTest, AReparentedProcessOfTheTabIsLeftRunningAndStopsWhenAsked) {
    orphan = startOrphan();
    ASSERT_GT(orphan, 1);
    setClaude(*tab, true, "sid-1");
    // Young processes are a command's own short steps: wait until it is old enough to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    refreshNow();
    const ActivityProc* running = entryOf(orphan);
    ASSERT_TRUE(running) << monitor->snapshot.get().json();
    EXPECT_EQ(running->status, "running");
    EXPECT_EQ(running->rule, "Bash(sleep:*)");
    EXPECT_EQ(running->alive, 1);
    EXPECT_EQ(monitor->snapshot.get().counts.claudes, 1);

    setClaude(*tab, false);
    refreshNow();
    const ActivityProc* left = entryOf(orphan);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->status, "left");
    EXPECT_EQ(monitor->snapshot.get().counts.left, 1);

    const int before = monitor->refreshes();
    monitor->stop({*left}, false);
    ASSERT_TRUE(MainQueue::runUntil([&] { return ended(orphan); }, 10)) << "the termination reached it";
    ASSERT_TRUE(MainQueue::runUntil([&] { return monitor->refreshes() > before; }, 10));
    const ActivityProc* stopped = entryOf(orphan);
    ASSERT_TRUE(stopped) << "a stopped entry stays in view";
    EXPECT_EQ(stopped->status, "stopped");
    EXPECT_EQ(stopped->alive, 0);
}

}  // namespace
}  // namespace tarvish::test
