// The process table read from /proc agrees with /bin/ps, keeps one row per process whatever its
// command line holds, and carries the tab a process inherited even after it was reparented.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/ProcessTable.hpp"
#include "../TestSupport.hpp"
#include "../support/TestChild.hpp"

using namespace tarvish;

namespace {

using Child = test::TestChild;

std::vector<std::string> rowsOf(const std::string& table, pid_t pid) {
    std::vector<std::string> rows;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        long first = 0;
        if (words >> first && first == pid) rows.push_back(line);
    }
    return rows;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string run(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& a : argv) line += "'" + a + "' ";
    std::string out;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// A process's fields from /proc/PID/stat after its command name: [0] is the state, [11] and
// [12] the user and system clock ticks.
std::vector<std::string> statFields(pid_t pid) {
    const std::string stat = ProcessTable::readProcFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos ? std::vector<std::string>{} : words(stat.substr(close + 1));
}

unsigned long long cpuTicks(pid_t pid) {
    const auto f = statFields(pid);
    return f.size() > 12 ? std::stoull(f[11]) + std::stoull(f[12]) : 0;
}

// Waits (up to a minute, for a loaded machine) until the process is in the state.
bool reaches(pid_t pid, char state) {
    for (int i = 0; i < 6000; ++i) {
        const auto f = statFields(pid);
        if (!f.empty() && f[0][0] == state) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Lets the stopped or running process spin until it used `ticks` more clock ticks, then stops
// it: its processor time holds still until it is continued.
bool spinsFor(pid_t pid, unsigned long long ticks) {
    const unsigned long long from = cpuTicks(pid);
    ::kill(pid, SIGCONT);
    for (int i = 0; i < 6000 && cpuTicks(pid) < from + ticks; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, SIGSTOP);
    return reaches(pid, 'T') && cpuTicks(pid) >= from + ticks;
}

// The clock the table measures its intervals with.
double bootSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Waits (up to half a minute, for a loaded machine) until the process runs its program: while
// it is still being exec'd the kernel shows neither its arguments nor its environment.
void waitForExec(pid_t pid, const std::string& marker) {
    for (int i = 0; i < 3000; ++i) {
        if (rowsOf(ProcessTable().listing(), pid).size() == 1 &&
            rowsOf(ProcessTable().listing(), pid)[0].find(marker) != std::string::npos)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

TEST(ProcessTable, RowsAgreeWithPsAndACommandLineCannotForgeARow) {
    // The shell stays (it loops on short sleeps, so nothing outlives it holding the test's
    // output open) and its last argument forges a row.
    Child child({"/bin/sh", "-c", "while :; do /bin/sleep 0.1; done", "\n4242 1 1 99.0 1 00:01 ? - <fake row>"},
                {"TARVISH_SESSION=tab-7", "PATH=/bin"});
    ASSERT_GT(child.pid, 0);
    waitForExec(child.pid, "fake row");
    ProcessTable table;
    const std::string listing = table.listing();
    const std::string ps = run({"/bin/ps", "-o", "pid=,ppid=,pgid=,tty=,args=", "-p", std::to_string(child.pid)});

    auto rows = rowsOf(listing, child.pid);
    ASSERT_EQ(rows.size(), 1u) << listing;
    EXPECT_EQ(listing.find("\n4242 1 1 99.0"), std::string::npos);
    auto ours = words(rows[0]);
    auto theirs = words(ps);
    ASSERT_GE(ours.size(), 9u) << rows[0];
    ASSERT_GE(theirs.size(), 5u) << ps;
    EXPECT_EQ(ours[0], theirs[0]);  // pid
    EXPECT_EQ(ours[1], theirs[1]);  // ppid
    EXPECT_EQ(ours[2], theirs[2]);  // pgid
    EXPECT_EQ(ours[6], theirs[3]);  // tty
    EXPECT_EQ(ours[7], "tab-7");
    EXPECT_EQ(rows[0].substr(rows[0].find("/bin/sh")), "/bin/sh -c while :; do /bin/sleep 0.1; done ?4242 1 1 99.0 1 00:01 ? - <fake row>");

    // Every row has all its columns; kernel threads show as [name] like ps shows them.
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) EXPECT_GE(words(line).size(), 9u) << line;
    if (!rowsOf(listing, 2).empty() && rowsOf(listing, 2)[0].find("kthreadd") != std::string::npos) {
        EXPECT_NE(listing.find(" [kthreadd]\n"), std::string::npos);
    }
    // Our own process has no tab.
    EXPECT_EQ(words(rowsOf(listing, ::getpid()).at(0))[7], "-");
}

TEST(ProcessTable, AnOrphanKeepsTheTabItInherited) {
    // The shell starts a sleep in the background and exits, so the sleep is reparented at once.
    // The pid goes to a folder of this test's own: the same test may run at once in another
    // process of the suite.
    test::TempDir dir;
    Child shell({"/bin/sh", "-c", "/bin/sleep 30 </dev/null >/dev/null 2>&1 & echo $! > \"$OUT\""},
                {"TARVISH_SESSION=tab-9", "OUT=" + (dir / "orphan.pid")});
    ASSERT_GT(shell.pid, 0);
    ::waitpid(shell.pid, nullptr, 0);
    shell.pid = -1;
    FILE* f = std::fopen((dir / "orphan.pid").c_str(), "r");
    ASSERT_TRUE(f);
    long orphan = 0;
    ASSERT_EQ(std::fscanf(f, "%ld", &orphan), 1);
    std::fclose(f);
    waitForExec(static_cast<pid_t>(orphan), "/bin/sleep 30");
    auto rows = rowsOf(ProcessTable().listing(), static_cast<pid_t>(orphan));
    ::kill(static_cast<pid_t>(orphan), SIGKILL);
    ASSERT_EQ(rows.size(), 1u);
    auto w = words(rows[0]);
    EXPECT_NE(w[1], std::to_string(::getpid()));
    EXPECT_EQ(w[6], "?");
    EXPECT_EQ(w[7], "tab-9");
}

TEST(ProcessTable, CpuIsTheUseSinceTheLastListing) {
    // The spinner runs only between SIGCONT and SIGSTOP, so its processor time at each listing is
    // known exactly; only the listings' own moments are bracketed, by the clock the table reads.
    Child spinner({"/bin/sh", "-c", "while :; do :; done"}, {});
    Child sleeper({"/bin/sleep", "30"}, {});
    ASSERT_GT(spinner.pid, 0);
    ASSERT_GT(sleeper.pid, 0);
    ASSERT_TRUE(reaches(sleeper.pid, 'S')) << "the sleeper sleeps";
    ASSERT_TRUE(spinsFor(spinner.pid, 2)) << "the spinner has a lifetime of use";
    ProcessTable table;
    const unsigned long long before = cpuTicks(spinner.pid);
    const double firstFrom = bootSeconds();
    table.listing();
    const double firstTo = bootSeconds();

    ASSERT_TRUE(spinsFor(spinner.pid, 20)) << "a fifth of a second of use between the listings";
    const double used = static_cast<double>(cpuTicks(spinner.pid) - before) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double secondFrom = bootSeconds();
    const std::string listing = table.listing();
    const double secondTo = bootSeconds();
    auto spin = words(rowsOf(listing, spinner.pid).at(0));
    auto rest = words(rowsOf(listing, sleeper.pid).at(0));
    const double shown = std::stod(spin[3]);
    // The use over the time between the listings, at one decimal.
    EXPECT_GE(shown, used / (secondTo - firstFrom) * 100 - 0.05) << listing;
    EXPECT_LE(shown, used / (secondFrom - firstTo) * 100 + 0.05) << listing;
    EXPECT_GT(shown, 0.0);
    EXPECT_EQ(rest[3], "0.0");

    // Nothing used since: none, though its lifetime average is well above none.
    const std::string still = table.listing();
    EXPECT_EQ(words(rowsOf(still, spinner.pid).at(0))[3], "0.0") << still;
    EXPECT_EQ(words(rowsOf(still, sleeper.pid).at(0))[3], "0.0") << still;
    const std::string fresh = ProcessTable().listing();
    EXPECT_GT(std::stod(words(rowsOf(fresh, spinner.pid).at(0))[3]), 0.0) << "a first sighting gives the lifetime average";
    ::kill(spinner.pid, SIGCONT);
}

TEST(ProcessTable, ColumnForms) {
    const std::pair<long long, const char*> ages[] = {
        {0, "00:00"}, {59, "00:59"}, {61, "01:01"}, {3600, "01:00:00"}, {86399, "23:59:59"}, {90061, "1-01:01:01"},
    };
    for (const auto& [seconds, text] : ages) EXPECT_EQ(ProcessTable::elapsed(seconds), text) << seconds;
    const std::pair<unsigned long, const char*> ttys[] = {
        {0, "?"}, {(136u << 8) | 3, "pts/3"}, {(137u << 8) | 1, "pts/257"}, {(4u << 8) | 1, "tty1"},
        {(4u << 8) | 65, "ttyS1"}, {(136u << 8) | (1u << 20), "pts/256"},
    };
    for (const auto& [number, text] : ttys) EXPECT_EQ(ProcessTable::ttyName(number), text) << number;
    EXPECT_TRUE(ProcessTable::startTime(::getpid()));
}

// The watcher reads /proc files of processes that may end in between; a read that fails (ESRCH
// for an ended process, EISDIR here) must give nothing, never an exception that would unwind the
// main loop, as a stream's buffer throws.
TEST(ProcessTable, PidsListEveryLiveProcessOnceAndNoEndedOne) {
    Child child({"/bin/sh", "-c", "while :; do /bin/sleep 0.1; done"}, {"PATH=/bin"});
    ASSERT_GT(child.pid, 0);
    const auto pids = ProcessTable::pids();
    for (const pid_t expected : {::getpid(), child.pid, pid_t{1}})
        EXPECT_EQ(std::count(pids.begin(), pids.end(), expected), 1) << expected;
    EXPECT_EQ(std::count_if(pids.begin(), pids.end(), [](pid_t pid) { return pid <= 0; }), 0);

    const pid_t ended = child.pid;
    ::kill(ended, SIGKILL);
    ASSERT_TRUE(child.endsWithin(std::chrono::seconds(30)));
    const auto after = ProcessTable::pids();
    EXPECT_EQ(std::count(after.begin(), after.end(), ended), 0);
}

TEST(ProcessTable, AProcFileThatCannotBeReadGivesNothing) {
    EXPECT_EQ(ProcessTable::readProcFile("/proc/self"), "");
    EXPECT_EQ(ProcessTable::readProcFile("/proc/999999999/cmdline"), "");
    const std::string comm = ProcessTable::readProcFile("/proc/self/comm");
    ASSERT_FALSE(comm.empty());
    EXPECT_EQ(comm.back(), '\n');
}
