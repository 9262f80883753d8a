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
        std::size_t at = bytes_.find('\n', before);
        if (at != std::string::npos) newline_ = at;
    }
    done_ = newline_ != std::string::npos || bytes_.size() >= maxBytes;
    return done_;
}

std::string_view LineReader::line() const {
    std::string_view all(bytes_);
    return newline_ == std::string::npos ? all : all.substr(0, newline_);
}

LineReader LineReader::readFrom(int fd) {
    LineReader reader;
    std::vector<char> buffer(chunkBytes);
    for (;;) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // peer closed, error, or the receive time-out
        if (reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
    }
    return reader;
}

std::string repairUtf8(std::string_view in) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    std::size_t n = in.size(), i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            std::size_t run = i + 1;  // copy a run of ASCII at once: most requests are all ASCII
            while (run < n && s[run] < 0x80) ++run;
            out.append(in.substr(i, run - i));
            i = run;
            continue;
        }
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;  // no overlong forms
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            out.append(replacement);
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j <= need && i + j < n; ++j) {
            unsigned char b = s[i + j];
            unsigned char bl = j == 1 ? lo : 0x80, bh = j == 1 ? hi : 0xBF;
            if (b < bl || b > bh) break;
        }
        if (j == need + 1) {
            out.append(in.substr(i, need + 1));
            i += need + 1;
        } else {
            out.append(replacement);
            i += j;  // the valid start of the sequence is replaced as one
        }
    }
    return out;
}

}  // namespace tarvish
