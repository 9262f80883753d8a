#pragma once
// The machine's process table read from /proc, one row per process:
//     pid ppid pgid pcpu rss etime tty tab command
// in ps's forms: pcpu with one decimal, rss in kilobytes, etime as [[dd-]hh:]mm:ss, tty as
// "pts/3", "tty1" or "?", kernel threads as [name]. `tab` is the TARVISH_SESSION a process
// inherited from its tab (readable only for our own processes), else "-"; it ties a process to
// its tab even after it left the tab's session and was reparented to init. Control characters
// and line ends in a command line become "?", so no command line can forge a row.
// pcpu is the processor use since the previous listing of the same process (same pid and start
// time), and the lifetime average the first time a process is seen. One thread at a time.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvish {

class ProcessTable {
public:
    struct Row {
        pid_t pid = 0, ppid = 0, pgid = 0;
        double pcpu = 0;
        long rssKB = 0;
        long long elapsedSeconds = 0;
        std::string tty, tab, command;
        unsigned long long start = 0;  // clock ticks after boot
        uid_t uid = 0;
    };

    // Every process now.
    std::vector<Row> rows();
    // The rows as text, each ending in "\n".
    static std::string text(const std::vector<Row>& rows);
    std::string listing() { return text(rows()); }

    // The id of every process now, in the order /proc lists them.
    static std::vector<pid_t> pids();

    // A /proc file's text, read with plain reads: empty when it can't be opened or its process
    // ended while it was read (a read then fails with ESRCH, which a stream would throw on).
    static std::string readProcFile(const std::string& path);

    // A process's start time in clock ticks after boot; none when it is gone.
    static std::optional<unsigned long long> startTime(pid_t pid);

    // The forms of the columns, for any caller that has the numbers.
    static std::string elapsed(long long seconds);
    static std::string ttyName(unsigned long ttyNumber);

private:
    struct Seen {
        unsigned long long cpuTicks = 0;
        double at = 0;  // seconds after boot
    };
    // Keyed by pid and start time, so a reused pid starts afresh.
    std::map<std::pair<pid_t, unsigned long long>, Seen> seen_;
};

}  // namespace tarvish
