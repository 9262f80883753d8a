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

ReadResult read(const std::string& path, std::size_t maxBytes, Links links) {
    ReadResult r;
    // Looked at before opening: opening a FIFO or a device can itself have effects.
    struct stat before {};
    int rc = links == Links::follow ? ::stat(path.c_str(), &before) : ::lstat(path.c_str(), &before);
    if (rc != 0) {
        r.state = stateOf(errno);
        return r;
    }
    if (!S_ISREG(before.st_mode)) {
        r.state = ReadState::notRegular;
        return r;
    }
    r.size = static_cast<std::uint64_t>(before.st_size);
    if (static_cast<unsigned long long>(before.st_size) > maxBytes) {
        r.state = ReadState::tooLarge;
        return r;
    }

    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    int fd;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        r.state = stateOf(errno);
        return r;
    }
    // The path may have been swapped between the look and the open: the open file decides.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        r.state = ReadState::unreadable;
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        r.state = ReadState::notRegular;
        return r;
    }
    r.size = static_cast<std::uint64_t>(st.st_size);
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        r.state = ReadState::tooLarge;
        return r;
    }

    // Reading goes on to one byte past the cap, which tells a file that grew since fstat.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    while (bytes.size() <= maxBytes) {
        std::size_t want = std::min(sizeof chunk, maxBytes + 1 - bytes.size());
        ssize_t n = ::read(fd, chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            r.state = ReadState::unreadable;
            return r;
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (bytes.size() > maxBytes) {
        r.size = std::max<std::uint64_t>(r.size, bytes.size());
        r.state = ReadState::tooLarge;
        return r;
    }
    r.state = ReadState::ok;
    r.bytes = std::move(bytes);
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
