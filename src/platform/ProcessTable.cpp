#include "platform/ProcessTable.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <vector>

namespace tarvish {

std::string ProcessTable::readProcFile(const std::string& path) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

namespace {

struct Stat {
    std::string comm;
    long ppid = 0, pgid = 0;
    unsigned long tty = 0;
    unsigned long long utime = 0, stime = 0, start = 0;
    long rssPages = 0;
};

// The fields of /proc/<pid>/stat, counted after the command name in parentheses (which may
// itself hold blanks and parentheses).
std::optional<Stat> readStat(const std::string& text) {
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    Stat s;
    s.comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    std::vector<std::string> f;
    for (std::string word; rest >> word;) f.push_back(word);
    // f[0] is field 3 (state).
    if (f.size() < 22) return std::nullopt;
    s.ppid = std::strtol(f[1].c_str(), nullptr, 10);
    s.pgid = std::strtol(f[2].c_str(), nullptr, 10);
    s.tty = std::strtoul(f[4].c_str(), nullptr, 10);
    s.utime = std::strtoull(f[11].c_str(), nullptr, 10);
    s.stime = std::strtoull(f[12].c_str(), nullptr, 10);
    s.start = std::strtoull(f[19].c_str(), nullptr, 10);
    s.rssPages = std::strtol(f[21].c_str(), nullptr, 10);
    return s;
}

double uptimeSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Control characters (and DEL) cannot reach a row; blanks inside one word are kept as they are.
std::string clean(std::string text) {
    for (auto& c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = '?';
    }
    return text;
}

std::string commandLine(const std::string& raw, const std::string& comm) {
    std::string line = raw;
    while (!line.empty() && line.back() == '\0') line.pop_back();
    if (line.empty()) return "[" + clean(comm) + "]";
    for (auto& c : line)
        if (c == '\0') c = ' ';
    return clean(line);
}

std::string tabOf(const std::string& environ) {
    static const std::string name = "TARVISH_SESSION=";
    size_t at = 0;
    while (at < environ.size()) {
        size_t end = environ.find('\0', at);
        if (end == std::string::npos) end = environ.size();
        if (environ.compare(at, name.size(), name) == 0) {
            std::string value = environ.substr(at + name.size(), end - at - name.size());
            for (auto& c : value) {
                auto u = static_cast<unsigned char>(c);
                if (u <= 0x20 || u == 0x7f) c = '?';
            }
            return value.empty() ? "-" : value;
        }
        at = end + 1;
    }
    return "-";
}

}  // namespace

std::string ProcessTable::elapsed(long long seconds) {
    if (seconds < 0) seconds = 0;
    const long long days = seconds / 86400, hours = seconds / 3600 % 24, minutes = seconds / 60 % 60,
                    secs = seconds % 60;
    char buffer[64];
    if (days > 0)
        std::snprintf(buffer, sizeof buffer, "%lld-%02lld:%02lld:%02lld", days, hours, minutes, secs);
    else if (hours > 0)
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", hours, minutes, secs);
    else
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", minutes, secs);
    return buffer;
}

std::string ProcessTable::ttyName(unsigned long number) {
    if (number == 0) return "?";
    const unsigned long major = (number >> 8) & 0xfff;
    const unsigned long minor = (number & 0xff) | ((number >> 12) & 0xfff00);
    if (major >= 136 && major <= 143) return "pts/" + std::to_string((major - 136) * 256 + minor);
    if (major == 4 && minor < 64) return "tty" + std::to_string(minor);
    if (major == 4) return "ttyS" + std::to_string(minor - 64);
    return "?";
}

std::optional<unsigned long long> ProcessTable::startTime(pid_t pid) {
    auto stat = readStat(ProcessTable::readProcFile("/proc/" + std::to_string(pid) + "/stat"));
    if (!stat) return std::nullopt;
    return stat->start;
}

std::vector<pid_t> ProcessTable::pids() {
    std::vector<pid_t> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end && *end == '\0' && pid > 0) out.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return out;
}

std::vector<ProcessTable::Row> ProcessTable::rows() {
    static const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    static const long pageKB = ::sysconf(_SC_PAGESIZE) / 1024;
    const double now = uptimeSeconds();
    std::map<std::pair<pid_t, unsigned long long>, Seen> seen;
    std::vector<Row> out;
    for (const pid_t pid : pids()) {
        const std::string dir = "/proc/" + std::to_string(pid);
        struct stat owner {};
        if (::stat(dir.c_str(), &owner) != 0) continue;
        auto stat = readStat(ProcessTable::readProcFile(dir + "/stat"));
        if (!stat) continue;  // gone meanwhile
        const double started = static_cast<double>(stat->start) / ticks;
        const unsigned long long cpu = stat->utime + stat->stime;
        const auto key = std::make_pair(pid, stat->start);
        Row row;
        auto before = seen_.find(key);
        if (before != seen_.end() && now > before->second.at && cpu >= before->second.cpuTicks)
            row.pcpu = static_cast<double>(cpu - before->second.cpuTicks) / ticks / (now - before->second.at) * 100;
        else if (now > started)
            row.pcpu = static_cast<double>(cpu) / ticks / (now - started) * 100;
        seen[key] = Seen{cpu, now};
        row.pid = pid;
        row.ppid = static_cast<pid_t>(stat->ppid);
        row.pgid = static_cast<pid_t>(stat->pgid);
        row.rssKB = stat->rssPages * pageKB;
        row.elapsedSeconds = now > started ? static_cast<long long>(now - started) : 0;
        row.tty = ttyName(stat->tty);
        row.tab = tabOf(ProcessTable::readProcFile(dir + "/environ"));
        row.command = commandLine(ProcessTable::readProcFile(dir + "/cmdline"), stat->comm);
        row.start = stat->start;
        row.uid = owner.st_uid;
        out.push_back(std::move(row));
    }
    seen_ = std::move(seen);  // processes that ended are forgotten
    return out;
}

std::string ProcessTable::text(const std::vector<Row>& rows) {
    std::string out;
    out.reserve(rows.size() * 96);
    for (const auto& row : rows) {
        char numbers[160];
        std::snprintf(numbers, sizeof numbers, "%d %d %d %.1f %ld ", static_cast<int>(row.pid),
                      static_cast<int>(row.ppid), static_cast<int>(row.pgid), row.pcpu, row.rssKB);
        out += numbers;
        out += elapsed(row.elapsedSeconds);
        out += ' ';
        out += row.tty;
        out += ' ';
        out += row.tab;
        out += ' ';
        out += row.command;
        out += '\n';
    }
    return out;
}

}  // namespace tarvish
