#include "platform/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tarvish::AtomicFile {

Status write(const std::string& path, std::string_view bytes, unsigned mode) {
    std::string tmp = path + ".tmp-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return TarvishError("Couldn't write " + path + ".");
    ::fchmod(fd, mode);
    size_t done = 0;
    while (done < bytes.size()) {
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
        r.state = errno == ENOENT || errno == ENOTDIR ? ReadState::missing : ReadState::unreadable;
        return r;
    }
    if (S_ISDIR(st.st_mode)) {
        r.state = ReadState::unreadable;
        return r;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        r.state = ReadState::unreadable;
        return r;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        r.state = ReadState::unreadable;
        return r;
    }
    r.state = ReadState::ok;
    r.bytes = ss.str();
    return r;
}

}  // namespace tarvish::AtomicFile
