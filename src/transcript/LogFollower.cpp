#include "transcript/LogFollower.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/SafeFile.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "platform/TranscriptRecord.hpp"

namespace tarvish {

namespace {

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

std::uint64_t LogFollower::waiting(std::uint64_t size, std::optional<std::uint64_t> number) const {
    const bool replaced = number ? (!inode || *inode != *number) : inode.has_value();
    if (replaced || size < offset) return tail ? std::min(size, *tail) : size;
    return size - offset + partial.size();
}

bool LogFollower::biggerThanAStep(const LogFollower& follower, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const std::uint64_t size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    const auto number = st.st_ino != 0 ? std::optional<std::uint64_t>(st.st_ino) : std::nullopt;
    return follower.waiting(size, number) > stepBytes;
}

LogFollower::Lines LogFollower::newLines(const std::string& path) {
    Lines out;
    const auto file = SafeFile::OpenFile::open(path, SafeFile::Links::follow);
    if (!file) return out;
    const std::uint64_t size = file.size();
    // A file system that numbers no files reports 0.
    const std::optional<std::uint64_t> number = file.number() != 0 ? std::optional(file.number()) : std::nullopt;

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
        skipping = Skip::none;
        if (size == 0) return out;
    }

    // A long file is first read from near its end; the line cut there is dropped.
    std::uint64_t start = offset;
    if (offset == 0 && tail && size > *tail) {
        head = file.read(0, headBytes);
        start = size - *tail;
        skipping = Skip::cutLine;
    }

    std::string bytes = file.read(start, std::min(size - start, stepBytes));
    if (start == 0) head = bytes.substr(0, headBytes);
    offset = start + bytes.size();
    out.more = offset < size;

    std::string_view fresh(bytes);
    bool longLineEnded = false;
    if (skipping != Skip::none) {
        auto end = fresh.find('\n');
        if (end == std::string_view::npos) {
            fresh = std::string_view();
        } else {
            fresh.remove_prefix(end + 1);
            longLineEnded = skipping == Skip::longLine;
            skipping = Skip::none;
        }
    }
    // The unfinished line would pass the longest kept: it is dropped now, before it is held.
    if (const auto end = fresh.find('\n'); partial.size() + std::min(end, fresh.size()) > maxLineBytes) {
        trace("transcript: a line of more than " + std::to_string(maxLineBytes / (1024 * 1024)) + " MB in " + path +
              " was left out");
        std::string().swap(partial);
        tookPartial = false;
        if (end == std::string_view::npos) {
            fresh = std::string_view();
            skipping = Skip::longLine;
        } else {
            fresh.remove_prefix(end + 1);
            longLineEnded = true;
        }
    }

    std::string buffer = std::move(partial);
    // Grown to what it holds, never past the longest line kept and a step.
    buffer.reserve(buffer.size() + fresh.size());
    buffer.append(fresh);
    bytes.clear();
    // The line end of a line already handed out early.
    if (tookPartial && !buffer.empty() && buffer.front() == '\n') buffer.erase(0, 1);
    tookPartial = false;

    // The dropped line, counted where it stood.
    if (longLineEnded) out.lines.emplace_back();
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
