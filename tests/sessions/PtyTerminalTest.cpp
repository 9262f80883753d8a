// A real shell on a real pseudo-terminal, read through the screen model: the session's
// environment reaches the shell, the shell start-up files report folders, keys, resizes and
// Ctrl-C reach the child, output arrives whole and clean, and exits are reported as codes.
#include "sessions/PtyTerminal.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>
#include <sys/syscall.h>

#include <algorithm>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include "../TestSupport.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/SessionEnvironment.hpp"

using namespace tarvish;

namespace {

constexpr double patience = 10;  // seconds; a healthy run takes a fraction of that

std::string joined(const std::vector<std::string>& rows) {
    std::string all;
    for (const auto& r : rows) all += r + "\n";
    return all;
}

class ShellRun {
public:
    explicit ShellRun(const std::string& shell, std::map<std::string, std::string> extra = {}) {
        SessionEnvironment::Inputs in;
        for (auto& e : SessionEnvironment::processEnvironment()) {
            if (e.rfind("HOME=", 0) == 0 || e.rfind("ZDOTDIR=", 0) == 0) continue;
            in.inherited.push_back(e);
        }
        in.inherited.push_back("HOME=" + home.path());
        in.shell = shell;
        in.integrationDir = std::string(TARVISH_SOURCE_DIR) + "/resources/integration";
        in.socketPath = home / "mac-1.sock";
        in.sessionId = "sess-0123";
        in.extraEnv = std::move(extra);
        launch = SessionEnvironment::build(in);
        term.onFolder = [this](const std::optional<std::string>& f) { folders.push_back(f.value_or("")); };
        term.onExited = [this](int code) { exitCodes.push_back(code); };
        term.onOutput = [this](std::string_view bytes) { chunks.emplace_back(bytes); };
    }

    bool waitFor(const std::string& text) {
        return MainQueue::runUntil([&] { return joined(term.visibleRows()).find(text) != std::string::npos; }, patience);
    }
    bool waitForPrompt(size_t reports = 1) {
        return MainQueue::runUntil([&] { return folders.size() >= reports; }, patience);
    }

    test::TempDir home;
    ShellLaunch launch;
    PtyTerminal term;
    std::vector<std::string> folders;
    std::vector<int> exitCodes;
    std::vector<std::string> chunks;
};

std::vector<std::string> shells() {
    std::vector<std::string> out{"/bin/bash"};
    if (::access("/usr/bin/zsh", X_OK) == 0) out.push_back("/usr/bin/zsh");
    return out;
}

}  // namespace

TEST(PtyTerminal, RunsTheLoginShellWithTheSessionEnvironment) {
    for (const auto& shell : shells()) {
        SCOPED_TRACE(shell);
        ShellRun run(shell);
        ASSERT_TRUE(run.term.spawn(run.launch, run.home.path()));
        ASSERT_TRUE(run.waitForPrompt()) << joined(run.term.visibleRows());
        EXPECT_EQ(run.folders[0].substr(0, 7), "file://");
        EXPECT_NE(run.folders[0].find(run.home.path()), std::string::npos);

        run.term.send("echo id=$TARVISH_SESSION; echo path=$PATH\r");
        ASSERT_TRUE(run.waitFor("id=sess-0123")) << joined(run.term.visibleRows());
        EXPECT_TRUE(run.waitFor("path=" + std::string(TARVISH_SOURCE_DIR) + "/resources/integration/bin:"))
            << joined(run.term.visibleRows());

        // A folder with a blank and a non-ASCII letter comes back percent-encoded.
        std::filesystem::create_directories(run.home / "a b/é");
        run.term.send("cd 'a b/é'\r");
        ASSERT_TRUE(MainQueue::runUntil([&] { return run.folders.back().find("/a%20b/%C3%A9") != std::string::npos; },
                                        patience))
            << run.folders.back();

        run.term.send("exit 3\r");
        ASSERT_TRUE(MainQueue::runUntil([&] { return !run.exitCodes.empty(); }, patience));
        EXPECT_EQ(run.exitCodes, std::vector<int>{3});
        for (const auto& c : run.chunks) EXPECT_NE(c.front(), '\0') << "packet-mode status byte in the stream";
    }
}

TEST(PtyTerminal, TheUsersStartUpFilesStillRun) {
    for (const auto& shell : shells()) {
        SCOPED_TRACE(shell);
        ShellRun run(shell);
        test::writeFile(run.home / ".bashrc", "export MINE=from-bashrc\n");
        test::writeFile(run.home / ".zshrc", "export MINE=from-zshrc\n");
        ASSERT_TRUE(run.term.spawn(run.launch, run.home.path()));
        ASSERT_TRUE(run.waitForPrompt());
        run.term.send("echo mine=$MINE\r");
        EXPECT_TRUE(run.waitFor(shell.find("zsh") != std::string::npos ? "mine=from-zshrc" : "mine=from-bashrc"))
            << joined(run.term.visibleRows());
        run.term.terminateChild();
    }
}

TEST(PtyTerminal, ResizeAndCtrlCReachTheChild) {
    ShellRun run("/bin/bash");
    ASSERT_TRUE(run.term.spawn(run.launch, run.home.path()));
    ASSERT_TRUE(run.waitForPrompt());
    run.term.terminal()->resize(20, 70);
    run.term.send("stty size\r");
    EXPECT_TRUE(run.waitFor("20 70")) << joined(run.term.visibleRows());
    EXPECT_EQ(run.term.visibleRows().size(), 20u);

    run.term.send("sleep 30; echo slept\r");
    MainQueue::runUntil([] { return false; }, 0.3);
    run.term.send("\x03");
    run.term.send("echo back\r");
    EXPECT_TRUE(run.waitFor("\nback\n")) << joined(run.term.visibleRows());
    EXPECT_EQ(joined(run.term.visibleRows()).find("\nslept\n"), std::string::npos);
    run.term.terminateChild();
}

TEST(PtyTerminal, ALargeOutputArrivesWholeInBoundedSlices) {
    ShellRun run("/bin/bash");
    ASSERT_TRUE(run.term.spawn(run.launch, run.home.path()));
    ASSERT_TRUE(run.waitForPrompt());
    run.chunks.clear();
    // 2 MB of lines, then a marker: far more than one frame's budget.
    run.term.send("head -c 2000000 /dev/zero | tr '\\0' 'x' | fold -w 99; echo done-$((40 + 2))\r");
    ASSERT_TRUE(run.waitFor("done-42"));
    size_t total = 0, largest = 0;
    for (const auto& c : run.chunks) {
        total += c.size();
        largest = std::max(largest, c.size());
    }
    EXPECT_GT(total, 2000000u);  // every x arrived, with the line ends the terminal adds
    EXPECT_LE(largest, Terminal::readBudget);
    run.term.terminateChild();
}

// A shell whose terminal has a display that says it took in what it was fed only when the
// test says so, or never.
struct DisplayedShell : TerminalDisplay {
    int scrolledBack() const override { return 0; }
    bool inWindow() const override { return false; }
    void focus() override {}

    bool start(unsigned patienceMs) {
        if (!run.term.spawn(run.launch, run.home.path()) || !run.waitForPrompt()) return false;
        terminal->setDisplay(this);
        terminal->setDisplayPatience(patienceMs);
        return true;
    }
    ~DisplayedShell() override {
        terminal->setDisplay(nullptr);
        run.term.terminateChild();
    }

    ShellRun run{"/bin/bash"};
    std::shared_ptr<Terminal> terminal = run.term.terminal();
};

TEST(PtyTerminal, WithADisplayOutputKeepsPaceWithTheDrawing) {
    DisplayedShell shell;
    ASSERT_TRUE(shell.start(60000));  // this display always says, however late
    auto& run = shell.run;
    auto& terminal = shell.terminal;
    size_t shown = 0, xs = 0;
    auto counting = terminal->drawn.connect([&](std::string_view bytes) {
        shown += bytes.size();
        xs += static_cast<size_t>(std::count(bytes.begin(), bytes.end(), 'x'));
    });
    terminal->displayCaughtUp();

    run.term.send("head -c 3000000 /dev/zero | tr '\\0' 'x' | fold -w 99; echo done-$((40 + 2))\r");
    const size_t ahead = terminal->drawAhead();
    ASSERT_TRUE(MainQueue::runUntil([&] { return shown >= ahead; }, patience));
    MainQueue::runUntil([] { return false; }, 0.3);
    EXPECT_EQ(shown, ahead) << "output went on while the display was a helping behind";

    // Each time the display catches up, the next helping comes, until all of it is there.
    for (int turns = 0; turns < 1000 && joined(run.term.visibleRows()).find("done-42") == std::string::npos; ++turns) {
        const size_t before = shown;
        terminal->displayCaughtUp();
        ASSERT_TRUE(MainQueue::runUntil([&] { return shown > before; }, patience)) << "nothing came after a catch-up";
        EXPECT_LE(shown - before, terminal->drawAhead());
        MainQueue::runUntil([] { return false; }, 0.01);
    }
    EXPECT_NE(joined(run.term.visibleRows()).find("done-42"), std::string::npos);
    // Every x came once (the echoed command line has a few of its own).
    EXPECT_GE(xs, 3000000u);
    EXPECT_LT(xs, 3000000u + 10);
    counting.disconnect();
}

TEST(PtyTerminal, ADisplayThatNeverSaysStillGetsEverything) {
    DisplayedShell shell;
    ASSERT_TRUE(shell.start(5));
    shell.run.term.send("head -c 2000000 /dev/zero | tr '\\0' 'x' | fold -w 99; echo done-$((40 + 2))\r");
    EXPECT_TRUE(shell.run.waitFor("done-42"));
}

TEST(PtyTerminal, ReportsExitCodesAndStaysQuietWhenTheTabEndsIt) {
    {
        ShellRun run("/bin/bash");
        ASSERT_TRUE(run.term.spawn(run.launch, run.home.path()));
        ASSERT_TRUE(run.waitForPrompt());
        run.term.send("kill -9 $$\r");
        ASSERT_TRUE(MainQueue::runUntil([&] { return !run.exitCodes.empty(); }, patience));
        EXPECT_EQ(run.exitCodes, std::vector<int>{137});
    }
    {
        ShellRun run("/bin/bash");
        ASSERT_TRUE(run.term.spawn(run.launch, run.home.path()));
        ASSERT_TRUE(run.waitForPrompt());
        pid_t pid = run.term.terminal()->pid();
        run.term.terminateChild();
        // The shell ends (reaped by the child watch), and no exit is reported for a closed tab.
        ASSERT_TRUE(MainQueue::runUntil([&] { return run.term.terminal()->waitStatus().has_value(); }, patience));
        EXPECT_NE(::kill(pid, 0), 0);
        EXPECT_TRUE(run.exitCodes.empty());
        run.term.send("ignored\r");  // nothing to write to any more
    }
}

// What a command leaves running when its own parent ends stays in the tab's process tree: the
// shell adopts it (and reaps it when it ends), so the activity monitor can tell it belongs to
// the tab without taking any process's word for it.
TEST(PtyTerminal, WhatACommandLeavesRunningStaysTheShellsChild) {
    for (const auto& shell : shells()) {
        SCOPED_TRACE(shell);
        ShellRun run(shell);
        ASSERT_TRUE(run.term.spawn(run.launch, run.home.path()));
        ASSERT_TRUE(run.waitForPrompt());
        const pid_t shellPid = run.term.terminal()->pid();
        const std::string pidFile = run.home / "left.pid";
        run.term.send("( /bin/sleep 600 </dev/null >/dev/null 2>&1 & echo $! > " + pidFile + " )\r");
        ASSERT_TRUE(MainQueue::runUntil([&] { return !test::readFile(pidFile).empty(); }, patience));
        const pid_t left = static_cast<pid_t>(std::stol(test::readFile(pidFile)));
        auto parentOf = [](pid_t pid) {
            // The field after the state, which follows the command name in parentheses.
            const std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) return pid_t(0);
            std::istringstream rest(stat.substr(close + 1));
            std::string state;
            long ppid = 0;
            rest >> state >> ppid;
            return static_cast<pid_t>(ppid);
        };
        EXPECT_TRUE(MainQueue::runUntil([&] { return parentOf(left) == shellPid; }, patience))
            << "its parent is " << parentOf(left) << ", the shell " << shellPid;
        ::kill(left, SIGKILL);  // ours: started by the test's shell
        EXPECT_TRUE(MainQueue::runUntil([&] { return ::kill(left, 0) != 0; }, patience)) << "the shell reaps it";
        run.term.terminateChild();
    }
}

TEST(PtyTerminal, AShellThatCannotStartSaysSoInTheTab) {
    ShellRun run("/bin/bash");
    run.launch.shell = "/nonexistent/shell";
    auto started = run.term.spawn(run.launch, run.home.path());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "Couldn't start the shell.");
    EXPECT_TRUE(run.waitFor("Couldn't start the shell."));
    EXPECT_EQ(run.exitCodes, std::vector<int>{127});
}

TEST(PtyTerminal, TheShellStartsWithEverySignalAtItsDefaultAndNoneBlocked) {
    // The application ignores SIGPIPE, the thread that opens a tab may block signals, and
    // whoever started the application may have left a signal ignored: none of that reaches the
    // shell or what it runs.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    // One of the C library's own signals, ignored as a parent may leave it (the library refuses
    // to set it, the kernel does not).
    struct { void (*handler)(int); unsigned long flags; void (*restorer)(); unsigned long mask; } libraryIgnore{SIG_IGN, 0, nullptr, 0},
        libraryBefore{};
    ::syscall(SYS_rt_sigaction, 32, &libraryIgnore, &libraryBefore, sizeof libraryIgnore.mask);
    sigset_t usr1, mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &mask);
    ShellRun run("/bin/bash");
    const bool started = static_cast<bool>(run.term.spawn(run.launch, run.home.path()));
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(SIGPIPE, &before, nullptr);
    ::syscall(SYS_rt_sigaction, 32, &libraryBefore, nullptr, sizeof libraryBefore.mask);
    ASSERT_TRUE(started);
    ASSERT_TRUE(run.waitForPrompt());
    run.term.send("grep -E '^Sig(Blk|Ign)' /proc/self/status | tr -d '\\t' | tr '\\n' ' '; echo end-$((6 * 7))\r");
    ASSERT_TRUE(run.waitFor(" end-42\n")) << joined(run.term.visibleRows());
    const std::string rows = joined(run.term.visibleRows());
    const auto blocked = rows.find("SigBlk:"), ignored = rows.find("SigIgn:");
    ASSERT_NE(blocked, std::string::npos) << rows;
    ASSERT_NE(ignored, std::string::npos) << rows;
    EXPECT_EQ(std::stoull(rows.substr(blocked + 7, 16), nullptr, 16), 0u) << rows;
    EXPECT_EQ(std::stoull(rows.substr(ignored + 7, 16), nullptr, 16), 0u) << rows;
    run.term.terminateChild();
}
