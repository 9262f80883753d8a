/*
 * Gathers chunks in one buffer and remembers where the first newline fell, so the line can be cut
 * out as a view.
 */
#include "platform/LineReader.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tarvish {

bool LineReader::feed(std::string_view chunk) {
    if (done_) return true;
    std::size_t before = bytes_.size();
    bytes_.append(chunk);
    if (newline_ == std::string::npos) {
        // Earlier bytes held no newline, so the search starts at the new chunk: "ab" then "c\nd"
        // gives 3 and the line "abc".
        std::size_t at = bytes_.find('\n', before);
        if (at != std::string::npos) newline_ = at;
    }
    done_ = newline_ != std::string::npos || bytes_.size() >= maxBytes;
    return done_;
}

std::string_view LineReader::line() const {
    std::string_view all(bytes_);
    // The view points into bytes_, so it must not outlive the reader.
    return newline_ == std::string::npos ? all : all.substr(0, newline_);
}

LineReader LineReader::readFrom(int fd) {
    LineReader reader;
    std::vector<char> buffer(chunkBytes);
    for (;;) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        // Bytes already received are kept, but done() stays false.
        if (n <= 0) break;  // peer closed, error, or the receive time-out
        if (reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
    }
    return reader;
}

}  // namespace tarvish
