// The trace log and the removal of stale sockets: the two services of the central state that
// work on the data folder directly.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <string>

#include "app/AppState.hpp"
#include "app/Paths.hpp"

namespace tarvish {

void AppState::trace(std::string_view text) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::string line;
    line.reserve(text.size() + 24);
    line.append(stamp).append(" ").append(text).append("\n");
    int fd = ::open(Paths::logFile().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;  // the line is lost; the application goes on
    ssize_t n;
    do {
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
}

void AppState::cleanStaleSockets() {
    DIR* dir = ::opendir(Paths::runDir().c_str());
    if (!dir) return;
    const std::string prefix = "mac-", suffix = ".sock";
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() < prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        int pid = 0;
        auto [end, ec] = std::from_chars(middle.data(), middle.data() + middle.size(), pid);
        if (ec != std::errc() || end != middle.data() + middle.size()) pid = 0;
        // A name without a process id is never removed: the probe of 0 succeeds.
        if (pid == 0 || pid == ::getpid()) continue;
        if (::kill(pid, 0) != 0) ::unlink((Paths::runDir() + "/" + name).c_str());
    }
    ::closedir(dir);
}

}  // namespace tarvish
