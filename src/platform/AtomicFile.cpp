/*
 * Replaces files through a temporary beside them, reads whole files, and sweeps up temporaries
 * that were never renamed. The suffix that write() hands to mkstemp and the pattern that
 * isTemporaryName() tests must agree, so change them together. Failures come back in the result,
 * as a status, a state or a lower count.
 */
#include "platform/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstring>

namespace tarvish::AtomicFile {

Status write(const std::string& path, std::string_view bytes, unsigned mode) {
    // In the target's own folder, since rename() cannot cross file systems. mkstemp replaces the
    // six X in place.
    std::string tmp = path + ".tmp-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return TarvishError("Couldn't write " + path + ".");
    ::fchmod(fd, mode);
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part: after 4096 of 10000 bytes, the next round starts at 4096
        // with 5904 left.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(tmp.c_str());
            return TarvishError("Couldn't write " + path + ".");
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return TarvishError("Couldn't write " + path + ".");
    }
    // Replaces the target in one step, so readers find the old bytes or the new ones. It follows
    // the fsync because a crash could otherwise leave the name on data that never reached the
    // disk.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return TarvishError("Couldn't write " + path + ".");
    }
    return okStatus();
}

ReadResult read(const std::string& path) {
    ReadResult r;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist. Other
        // errors leave that open and count as unreadable.
        r.state = errno == ENOENT || errno == ENOTDIR ? ReadState::missing : ReadState::unreadable;
        return r;
    }
    if (S_ISDIR(st.st_mode)) {
        r.state = ReadState::unreadable;
        return r;
    }
    // One read into a string of the file's size (more if it grew meanwhile): no stream buffers
    // between, as the core script's quarter megabyte is read on the way to the first window.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.state = ReadState::unreadable;
        return r;
    }
    // The extra byte leaves room for the read that reports the end: a 100-byte file gets 101, and
    // no resize is needed. It also keeps the buffer from being empty, as doubling zero would give
    // zero.
    std::string bytes(static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + 1, '\0');
    size_t got = 0;
    for (;;) {
        // A read into no space returns 0, which would pass for the end of the file.
        if (got == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            r.state = ReadState::unreadable;
            return r;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    r.state = ReadState::ok;
    r.bytes = std::move(bytes);
    return r;
}

namespace {

constexpr std::string_view temporaryMark = ".tmp-";
constexpr std::size_t temporaryRandomChars = 6;  // mkstemp's XXXXXX
constexpr time_t leftoverAgeSeconds = 60;

bool isTemporaryName(const std::string& name) {
    // Where the last 11 characters begin: "a.json.tmp-Ab12Cd" has 17, so mark is 6. A name of 11
    // or fewer gives 0 and is refused, as nothing stands before the suffix.
    const std::size_t mark = name.size() - std::min(name.size(), temporaryMark.size() + temporaryRandomChars);
    if (mark == 0 || name.compare(mark, temporaryMark.size(), temporaryMark) != 0) return false;
    for (std::size_t i = mark + temporaryMark.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

}  // namespace

int removeLeftovers(const std::string& folder, int depth) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    // A file exactly 60 seconds old stays, as does one dated in the future, whose age is negative.
    const time_t now = std::time(nullptr);
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth > 0) removed += removeLeftovers(path, depth - 1);
        } else if (S_ISREG(st.st_mode) && isTemporaryName(name) && now - st.st_mtime > leftoverAgeSeconds &&
                   ::unlink(path.c_str()) == 0) {
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

}  // namespace tarvish::AtomicFile
