#pragma once
// What a stop may signal. The core script picks the process ids; before any is signalled the
// native side checks that it is ours to stop: a process of our own user whose inherited tab is
// one of ours, or that descends from a tab's shell, or that runs on (or descends from a process
// on) the tty of an outside terminal we follow. A process that passed once stays eligible while
// it lives (same pid and start time), also after it was reparented. The signal itself goes
// through a pidfd opened after checking the start time, so a reused pid is never hit.
#include <sys/types.h>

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
        std::set<std::string> tabs;    // our tabs' session ids
        std::set<pid_t> shells;        // our tabs' shell processes
        std::set<std::string> ttys;    // ttys of the outside terminals we follow, "pts/3"
    };

    // The process ids of the script's answer: the numbers of a JSON array (a fraction dropped),
    // above 1 and other than our own; anything else gives none.
    static std::vector<pid_t> idsOf(std::string_view answer, pid_t own);

    // Whether `pid`, as the listing shows it, may be signalled. Remembers those that pass.
    bool allows(const std::vector<ProcessTable::Row>& rows, pid_t pid, const Scope& scope);

    // Sends `signal` to the process when it still has the start time of the listing; false
    // when it is gone, is another process now, or refuses.
    static bool send(pid_t pid, unsigned long long start, int signal);

private:
    std::set<std::pair<pid_t, unsigned long long>> passed_;
};

}  // namespace tarvish
