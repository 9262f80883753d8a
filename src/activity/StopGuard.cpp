#include "activity/StopGuard.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <map>

#include "platform/JSONValue.hpp"

namespace tarvish {

std::vector<pid_t> StopGuard::idsOf(std::string_view answer, pid_t own) {
    std::vector<pid_t> ids;
    auto value = JSONValue::parse(answer);
    if (!value || !value->isArray()) return ids;
    for (const auto& element : *value->arrayItems()) {
        auto n = element.number();
        if (!n || !std::isfinite(*n)) continue;
        const double whole = std::trunc(*n);
        if (whole <= 1 || whole > INT_MAX) continue;
        const auto pid = static_cast<pid_t>(whole);
        if (pid != own) ids.push_back(pid);
    }
    return ids;
}

bool StopGuard::allows(const std::vector<ProcessTable::Row>& rows, pid_t pid, const Scope& scope) {
    std::map<pid_t, const ProcessTable::Row*> byPid;
    for (const auto& row : rows) byPid[row.pid] = &row;
    auto found = byPid.find(pid);
    if (found == byPid.end()) return false;
    const ProcessTable::Row& row = *found->second;
    if (row.uid != scope.uid) return false;
    const auto identity = std::make_pair(row.pid, row.start);
    if (passed_.count(identity)) return true;

    bool ours = scope.tabs.count(row.tab) > 0;
    // Walk up the parents; the step limit guards against a listing taken while pids moved.
    const ProcessTable::Row* at = &row;
    for (size_t steps = 0; !ours && at && steps <= rows.size(); ++steps) {
        if (at != &row && scope.shells.count(at->pid)) ours = true;
        if (at->tty != "?" && scope.ttys.count(at->tty)) ours = true;
        if (at->ppid <= 1) break;
        auto parent = byPid.find(at->ppid);
        at = parent == byPid.end() ? nullptr : parent->second;
    }
    if (ours) passed_.insert(identity);
    return ours;
}

bool StopGuard::send(pid_t pid, unsigned long long start, int signal) {
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) return false;
    // The descriptor now holds this very process; if it is the one listed, signal it.
    bool sent = false;
    if (ProcessTable::startTime(pid) == start)
        sent = ::syscall(SYS_pidfd_send_signal, static_cast<int>(fd), signal, nullptr, 0) == 0;
    ::close(static_cast<int>(fd));
    return sent;
}

}  // namespace tarvish
