#pragma once
// What a stop may signal. The core script picks the process ids; before any is signalled the
// native side checks that it is ours to stop: a process of our own user that was started from
// one of our tabs (as TabLineage traces it: it descends from the tab's shell, or was seen doing
// so), or that runs on (or descends from a process on) the tty of an outside terminal we follow.
// The TARVISH_SESSION a process carries is never taken on its word: any process can set it, and
// a browser or editor started from a tab inherits it. A process that passed once stays eligible
// while it lives (same pid and start time). The signal itself goes through a pidfd opened after
// checking the start time, so a reused pid is never hit.
#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ProcessTable.hpp"

namespace tarvish {

class StopGuard {
public:
    struct Scope {
        uid_t uid = 0;
        std::set<std::string> tabs;              // our tabs' session ids
        std::map<pid_t, std::string> shells;     // our tabs' shell processes → their tab
        std::set<std::string> ttys;              // ttys of the outside terminals we follow, "pts/3"
    };

    // The process ids of the script's answer: the numbers of a JSON array (a fraction dropped),
    // above 1 and other than our own; anything else gives none.
    static std::vector<pid_t> idsOf(std::string_view answer, pid_t own);

    // Whether `pid` may be signalled, in a listing as TabLineage traced it (its `tab` names only
    // the tab a process was started from). Remembers those that pass.
    bool allows(const std::vector<ProcessTable::Row>& traced, pid_t pid, const Scope& scope);

    // Sends `signal` to the process when it still has the start time of the listing; false
    // when it is gone, is another process now, or refuses.
    static bool send(pid_t pid, unsigned long long start, int signal);

private:
    std::set<std::pair<pid_t, unsigned long long>> passed_;
};

// Which tab each process was started from, by the process tree rather than by what a process
// says of itself: a process that descends from a tab's shell belongs to that tab, and is
// recorded (by pid and start time) so that it still does after it left the tree; a process
// below a recorded one belongs to the same tab. A tab's shell keeps the processes that its
// children leave behind as its own children (it is started as their subreaper), so what Claude
// starts in the background stays in the tree. Activity thread only.
class TabLineage {
public:
    // The rows with `tab` set to the tab each process was started from, "-" for none. When the
    // application runs as root, other users' processes are left out.
    std::vector<ProcessTable::Row> traced(std::vector<ProcessTable::Row> rows, const StopGuard::Scope& scope);

    size_t recordedCount() const { return recorded_.size(); }

private:
    std::map<std::pair<pid_t, unsigned long long>, std::string> recorded_;
};

}  // namespace tarvish
