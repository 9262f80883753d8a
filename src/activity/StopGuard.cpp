#include "activity/StopGuard.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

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

bool StopGuard::allows(const std::vector<ProcessTable::Row>& traced, pid_t pid, const Scope& scope) {
    std::map<pid_t, const ProcessTable::Row*> byPid;
    for (const auto& row : traced) byPid[row.pid] = &row;
    auto found = byPid.find(pid);
    if (found == byPid.end()) return false;
    const ProcessTable::Row& row = *found->second;
    if (row.uid != scope.uid) return false;
    const auto identity = std::make_pair(row.pid, row.start);
    if (passed_.count(identity)) return true;
    // A tab's own shell is the tab, not something it started.
    if (scope.shells.count(row.pid)) return false;

    bool ours = scope.tabs.count(row.tab) > 0;
    // Walk up the parents; the step limit guards against a listing taken while pids moved.
    const ProcessTable::Row* at = &row;
    for (size_t steps = 0; !ours && at && steps <= traced.size(); ++steps) {
        if (at->tty != "?" && scope.ttys.count(at->tty)) ours = true;
        if (at->ppid <= 1) break;
        auto parent = byPid.find(at->ppid);
        at = parent == byPid.end() ? nullptr : parent->second;
    }
    if (ours) passed_.insert(identity);
    return ours;
}

std::vector<ProcessTable::Row> TabLineage::traced(std::vector<ProcessTable::Row> rows, const StopGuard::Scope& scope) {
    if (::geteuid() == 0)
        rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const ProcessTable::Row& r) { return r.uid != scope.uid; }),
                   rows.end());
    std::map<pid_t, size_t> byPid;
    for (size_t i = 0; i < rows.size(); ++i) byPid[rows[i].pid] = i;

    // The tab of each row, found by walking up to a shell or a recorded process; memoised.
    std::vector<std::optional<std::string>> tabs(rows.size());
    std::vector<bool> done(rows.size(), false);
    std::function<std::optional<std::string>(size_t, size_t)> tabOf = [&](size_t i, size_t depth) -> std::optional<std::string> {
        if (done[i]) return tabs[i];
        std::optional<std::string> tab;
        const auto& row = rows[i];
        if (auto shell = scope.shells.find(row.pid); shell != scope.shells.end()) {
            tab = std::nullopt;  // the shell itself is no process it started
        } else if (auto known = recorded_.find({row.pid, row.start}); known != recorded_.end()) {
            tab = known->second;
        } else if (row.ppid > 1 && depth <= rows.size()) {
            if (auto shell = scope.shells.find(row.ppid); shell != scope.shells.end()) {
                tab = shell->second;
            } else if (auto parent = byPid.find(row.ppid); parent != byPid.end()) {
                tab = tabOf(parent->second, depth + 1);
            }
        }
        done[i] = true;
        tabs[i] = tab;
        return tab;
    };

    std::map<std::pair<pid_t, unsigned long long>, std::string> seen;
    for (size_t i = 0; i < rows.size(); ++i) {
        auto tab = tabOf(i, 0);
        rows[i].tab = tab ? *tab : "-";
        if (tab) seen[{rows[i].pid, rows[i].start}] = *tab;
    }
    recorded_ = std::move(seen);  // what ended is forgotten
    return rows;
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
