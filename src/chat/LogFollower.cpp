#include "chat/LogFollower.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/TranscriptRecord.hpp"
#include "platform/Text.hpp"

namespace tarvish {

namespace {

// Closes the descriptor on every way out.
struct File {
    int fd = -1;
    explicit File(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd >= 0) ::close(fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Reads up to `count` bytes at `at`; fewer when the file ends first or a read fails.
    std::string read(std::uint64_t at, std::uint64_t count) const {
        std::string out(count, '\0');
        std::uint64_t got = 0;
        while (got < count) {
            ssize_t n = ::pread(fd, out.data() + got, count - got, static_cast<off_t>(at + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::uint64_t>(n);
        }
        out.resize(got);
        return out;
    }
};

// Whether the bytes are valid UTF-8; the ASCII runs that make up most of a transcript are
// checked eight bytes at a time, the rest by Text's full rule.
bool validUtf8(std::string_view bytes) {
    constexpr std::uint64_t highBits = 0x8080808080808080ull;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        if (word & highBits) break;
    }
    return Text::isValidUtf8(bytes.substr(at));
}

// The bytes as text, each invalid sequence replaced.
std::string decoded(std::string bytes) { return validUtf8(bytes) ? std::move(bytes) : Text::validUtf8(bytes); }

}  // namespace

LogFollower::Lines LogFollower::newLines(const std::string& path) {
    Lines out;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return out;
    const std::uint64_t size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // A file system that numbers no files reports 0.
    const std::optional<std::uint64_t> number =
        st.st_ino != 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(st.st_ino)) : std::nullopt;

    File file(path);
    if (file.fd < 0) return out;

    // The same file only grew: its number and its first bytes are as before.
    const std::string probe = offset != 0 ? file.read(0, head.size()) : std::string();
    bool startOver = false;
    if (!number)
        startOver = size < offset || inode.has_value();
    else
        startOver = !inode || *inode != *number || size < offset;
    if (!startOver && probe != head) startOver = true;

    if (!startOver && offset >= size) return out;

    if (startOver) {
        // A first read of a file is not a start-over the owner must hear about.
        out.reset = inode.has_value();
        offset = 0;
        lineCount = 0;
        partial.clear();
        head.clear();
        inode = number;
        tookPartial = false;
        if (size == 0) return out;
    }

    // A long file is first read from near its end; the line cut there is dropped.
    std::uint64_t start = offset;
    bool dropFirst = false;
    if (offset == 0 && tail && size > *tail) {
        head = file.read(0, headBytes);
        start = size - *tail;
        dropFirst = true;
    }

    std::string bytes = file.read(start, size - start);
    if (start == 0) head = bytes.substr(0, headBytes);
    offset = start + bytes.size();

    std::string_view fresh(bytes);
    if (dropFirst) {
        auto end = fresh.find('\n');
        fresh = end == std::string_view::npos ? std::string_view() : fresh.substr(end + 1);
    }

    std::string buffer = std::move(partial);
    buffer.append(fresh);
    bytes.clear();
    // The line end of a line already handed out early.
    if (tookPartial && !buffer.empty() && buffer.front() == '\n') buffer.erase(0, 1);
    tookPartial = false;

    auto last = buffer.rfind('\n');
    if (last == std::string::npos) {
        partial = std::move(buffer);
        buffer.clear();
    } else {
        partial = buffer.substr(last + 1);
        buffer.resize(last);
    }
    // Every line end closes one line, an empty one included, so a file read in pieces numbers
    // its lines as the whole file does (a lone "\n" arriving on its own is an empty line too).
    if (last != std::string::npos) {
        const std::string complete = decoded(std::move(buffer));
        std::string_view rest(complete);
        while (true) {
            auto end = rest.find('\n');
            out.lines.emplace_back(rest.substr(0, end));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }

    // A last line that is already a whole JSON object need not wait for its line end.
    if (!partial.empty() && partial.back() == '}' && TranscriptRecord::isObject(partial)) {
        out.lines.push_back(decoded(std::move(partial)));
        partial.clear();
        tookPartial = true;
    }

    lineCount += static_cast<std::int64_t>(out.lines.size());
    return out;
}

}  // namespace tarvish
