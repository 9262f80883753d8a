#include "platform/Trace.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include <sys/stat.h>

#include "platform/Paths.hpp"

namespace tarvish {

namespace {
// A log is rotated once it passes this size; one previous file is kept as <name>.1.
constexpr off_t rotateBytes = 5 * 1024 * 1024;
std::mutex rotateMutex;

void rotateIfLarge(int fd, const std::string& path) {
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size < rotateBytes) return;
    std::lock_guard lock(rotateMutex);
    struct stat now{};
    // Another thread may have rotated already: only move the file that is still the big one.
    if (::stat(path.c_str(), &now) != 0 || now.st_ino != st.st_ino) return;
    ::rename(path.c_str(), (path + ".1").c_str());
}
}  // namespace

void appendLogLine(const std::string& path, std::string_view line) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;  // the line is lost; the application goes on
    ssize_t n;
    do {
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    rotateIfLarge(fd, path);
    ::close(fd);
}

void trace(std::string_view text) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::string line;
    line.reserve(text.size() + 24);
    line.append(stamp).append(" ").append(text).append("\n");
    appendLogLine(Paths::logFile(), line);
}

void cleanStaleSockets() {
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
        // EPERM means the process exists and belongs to someone else: keep its file.
        if (::kill(pid, 0) != 0 && errno == ESRCH) ::unlink((Paths::runDir() + "/" + name).c_str());
    }
    ::closedir(dir);
}

}  // namespace tarvish
