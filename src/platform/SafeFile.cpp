#include "platform/SafeFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tarvish::SafeFile {
namespace {

ReadState stateOf(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return ReadState::missing;
        case ELOOP:  // O_NOFOLLOW met a link
        case ENXIO:  // a socket or a device without a driver
            return ReadState::notRegular;
        default:
            return ReadState::unreadable;
    }
}

std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kilo = 1000, mega = 1000 * 1000;
    if (bytes >= mega) return std::to_string(bytes / mega) + " MB";
    if (bytes >= kilo) return std::to_string(bytes / kilo) + " KB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

OpenFile OpenFile::open(const std::string& path, Links links) {
    OpenFile f;
    // Looked at before opening: opening a FIFO or a device can itself have effects.
    struct stat before {};
    int rc = links == Links::follow ? ::stat(path.c_str(), &before) : ::lstat(path.c_str(), &before);
    if (rc != 0) {
        f.state_ = stateOf(errno);
        return f;
    }
    if (!S_ISREG(before.st_mode)) {
        f.state_ = ReadState::notRegular;
        return f;
    }
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    int fd;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        f.state_ = stateOf(errno);
        return f;
    }
    // The path may have been swapped between the look and the open: the open file decides.
    struct stat st {};
    const bool looked = ::fstat(fd, &st) == 0;
    if (!looked || !S_ISREG(st.st_mode)) {
        f.state_ = looked ? ReadState::notRegular : ReadState::unreadable;
        ::close(fd);
        return f;
    }
    f.fd_ = fd;
    f.state_ = ReadState::ok;
    f.size_ = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    f.number_ = static_cast<std::uint64_t>(st.st_ino);
    return f;
}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : fd_(other.fd_), state_(other.state_), size_(other.size_), number_(other.number_) {
    other.fd_ = -1;
}

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string OpenFile::read(std::uint64_t at, std::uint64_t count, bool* failed) const {
    // Grown as bytes come, so that a count past the file's end costs nothing.
    std::string out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ > at ? size_ - at : 0)));
    char chunk[65536];
    std::uint64_t got = 0;
    while (got < count) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, count - got));
        ssize_t n = ::pread(fd_, chunk, want, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && failed) *failed = true;
        if (n <= 0) break;
        out.append(chunk, static_cast<std::size_t>(n));
        got += static_cast<std::uint64_t>(n);
    }
    out.resize(static_cast<std::size_t>(got));
    return out;
}

namespace {

// `count` bytes of an open file from `at` into the result (the state unreadable when a read fails).
void take(const OpenFile& file, std::uint64_t at, std::uint64_t count, ReadResult& r) {
    bool failed = false;
    r.bytes = file.read(at, count, &failed);
    if (failed) {
        r.state = ReadState::unreadable;
        r.bytes.clear();
    }
}

}  // namespace

ReadResult read(const std::string& path, std::size_t maxBytes, Links links) {
    ReadResult r;
    auto file = OpenFile::open(path, links);
    r.state = file.state();
    r.size = file.size();
    if (!file) return r;
    if (file.size() > maxBytes) {
        r.state = ReadState::tooLarge;
        return r;
    }
    // Reading goes on to one byte past the cap, which tells a file that grew since it was opened.
    take(file, 0, static_cast<std::uint64_t>(maxBytes) + 1, r);
    if (r.bytes.size() > maxBytes) {
        r.size = std::max<std::uint64_t>(r.size, r.bytes.size());
        r.state = ReadState::tooLarge;
        r.bytes.clear();
    }
    return r;
}

ReadResult readTail(const std::string& path, std::size_t maxBytes, Links links) {
    ReadResult r;
    auto file = OpenFile::open(path, links);
    r.state = file.state();
    r.size = file.size();
    if (!file) return r;
    const std::uint64_t from = file.size() > maxBytes ? file.size() - maxBytes : 0;
    take(file, from, file.size() - from, r);
    return r;
}

std::string describe(ReadState state, const std::string& name, std::size_t maxBytes) {
    switch (state) {
        case ReadState::ok:
        case ReadState::missing:
            return "";
        case ReadState::notRegular:
            return name + " isn't a regular file, so it wasn't read.";
        case ReadState::tooLarge:
            return name + " is larger than " + sizeText(maxBytes) + ", so it wasn't read.";
        case ReadState::unreadable:
            return "Couldn't read " + name + ".";
    }
    return "";
}

}  // namespace tarvish::SafeFile
