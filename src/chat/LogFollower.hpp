#pragma once
// LogFollower remembers how far a growing file of JSON lines has been read and hands out only
// the complete lines added since the last call. It notices a file that was replaced (new file
// number), truncated below what was read, or rewritten in place (its first bytes changed), and
// then starts again, telling its owner to throw away what it built from the old lines.
//
// A plain value with no lock: its owner (ChatLogCache) uses it under the owner's lock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

struct LogFollower {
    // The bytes of the file's start kept to recognise a rewrite in place.
    static constexpr std::size_t headBytes = 256;

    // When set, a fresh read of a file larger than this starts this many bytes before its end.
    std::optional<std::uint64_t> tail;
    std::uint64_t offset = 0;       // read up to here
    std::int64_t lineCount = 0;     // lines handed out since the last start-over, empty ones included
    std::string partial;            // the unterminated start of the line being written
    std::optional<std::uint64_t> inode;  // the file's number when last read
    std::string head;               // the file's first bytes, as read when reading last began at 0
    bool tookPartial = false;       // the last call handed out an unterminated line early

    LogFollower() = default;
    explicit LogFollower(std::optional<std::uint64_t> tailBytes) : tail(tailBytes) {}

    struct Lines {
        std::vector<std::string> lines;  // complete new lines, without their "\n", valid UTF-8
        bool reset = false;              // the file is no longer the one read before: start over
    };
    // The lines added since the last call. Never fails: a file that cannot be read gives none.
    Lines newLines(const std::string& path);
};

}  // namespace tarvish
