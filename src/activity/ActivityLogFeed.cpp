#include "activity/ActivityLogFeed.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "platform/JSONValue.hpp"
#include "platform/Text.hpp"

namespace tarvish {

namespace {

// Claude Code writes compact JSON: these are plain text searches, no parsing.
constexpr std::string_view assistantMark = R"("type":"assistant")";
constexpr std::string_view resultMark = R"("tool_result")";
constexpr std::string_view sidechainMark = R"("isSidechain":true)";

bool readAll(int fd, std::string& into, std::uint64_t at, std::size_t length) {
    into.resize(length);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, into.data() + got, length - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    into.resize(got);
    return got == length;
}

}  // namespace

std::optional<std::uint64_t> ActivityLogFeed::offset(const std::string& key) const {
    auto found = read_.find(key);
    if (found == read_.end()) return std::nullopt;
    return found->second.offset;
}

void ActivityLogFeed::feed(const std::string& key, const std::string& path, const Script& script) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) st.st_size = 0;
    const auto size = static_cast<std::uint64_t>(st.st_size > 0 ? st.st_size : 0);

    std::uint64_t start = 0;
    if (auto known = read_.find(key); known != read_.end()) {
        const bool sameFile = known->second.device == st.st_dev && known->second.inode == st.st_ino;
        if (sameFile && size >= known->second.offset) {
            start = known->second.offset;
        } else {
            // Rewritten or replaced: what the script learned from the old file no longer holds.
            if (script.forget) script.forget(key);
        }
    }
    if (start >= size) {
        ::close(fd);
        return;
    }

    std::string bytes;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size - start, chunkLimit));
    readAll(fd, bytes, start, wanted);
    ::close(fd);

    const auto end = bytes.rfind('\n');
    if (end == std::string::npos) {
        // A line longer than one chunk is skipped a chunk at a time; a partial line waits.
        if (bytes.size() >= chunkLimit) read_[key] = Read{start + chunkLimit, st.st_dev, st.st_ino};
        return;
    }
    read_[key] = Read{start + end + 1, st.st_dev, st.st_ino};

    std::string kept;
    std::size_t from = 0;
    while (from < end) {
        std::size_t to = bytes.find('\n', from);
        if (to == std::string::npos || to > end) to = end;
        if (to > from) {
            const std::string_view piece(bytes.data() + from, to - from);
            if (piece.find(assistantMark) != std::string_view::npos) {
                kept += Text::validUtf8(piece);
                kept += '\n';
            } else if (piece.find(resultMark) != std::string_view::npos) {
                kept += slimResult(Text::validUtf8(piece));
                kept += '\n';
            }
        }
        from = to + 1;
    }
    if (!kept.empty() && script.feed) script.feed(key, kept);
}

std::string ActivityLogFeed::slimResult(const std::string& line) {
    // A line of at most as many bytes cannot have more characters: only long lines are counted.
    if (line.size() <= slimThreshold || Text::count(line) <= slimThreshold) return line;
    // Every "tool_use_id":"<id>" in order, repeats included (a plain scan: the line may be long).
    constexpr std::string_view idMark = R"("tool_use_id":")";
    JSONValue::Array content;
    for (std::size_t at = line.find(idMark); at != std::string::npos; at = line.find(idMark, at + 1)) {
        const std::size_t begin = at + idMark.size();
        const std::size_t close = line.find('"', begin);
        if (close == std::string::npos) break;
        if (close > begin)
            content.push_back(JSONValue::object({{"type", "tool_result"}, {"tool_use_id", line.substr(begin, close - begin)}}));
    }
    const bool sidechain = line.find(sidechainMark) != std::string::npos;
    return JSONValue::object({{"type", "user"},
                              {"isSidechain", sidechain},
                              {"message", JSONValue::object({{"content", JSONValue(std::move(content))}})}})
        .json();
}

}  // namespace tarvish
