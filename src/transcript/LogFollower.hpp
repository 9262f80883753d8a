#pragma once
// LogFollower remembers how far a growing file of JSON lines has been read and hands out only
// the complete lines added since the last call. It notices a file that was replaced (new file
// number), truncated below what was read, or rewritten in place (its first bytes changed), and
// then starts again, telling its owner to throw away what it built from the old lines.
//
// The file is someone else's: it is opened non-blocking and only when it is a regular file (a
// FIFO or a link to a device gives no lines), one call reads at most `stepBytes` (a file that
// grew by more is read on by the calls that follow: `more` says so), and a line longer than
// `maxLineBytes` is dropped as it is read, with a trace line, an empty line taking its place so
// that the lines after it keep their numbers.
//
// A plain value with no lock: its owner (ChatLogCache) uses it under the owner's lock.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Background.hpp"

namespace tarvish {

struct LogFollower {
    // The bytes of the file's start kept to recognise a rewrite in place.
    static constexpr std::size_t headBytes = 256;
    // The most one call reads, and the longest line kept (a long paste or a few pasted images
    // make a line of some megabytes).
    static constexpr std::uint64_t stepBytes = 4 * 1024 * 1024;
    static constexpr std::size_t maxLineBytes = 32 * 1024 * 1024;

    // When set, a fresh read of a file larger than this starts this many bytes before its end.
    std::optional<std::uint64_t> tail;
    std::uint64_t offset = 0;       // read up to here
    std::int64_t lineCount = 0;     // lines handed out since the last start-over, empty ones included
    std::string partial;            // the unterminated start of the line being written
    std::optional<std::uint64_t> inode;  // the file's number when last read
    std::string head;               // the file's first bytes, as read when reading last began at 0
    bool tookPartial = false;       // the last call handed out an unterminated line early
    // The bytes up to the next line end are dropped: the line cut by a read from near the end,
    // or a line past the longest kept (which then counts as an empty line).
    enum class Skip { none, cutLine, longLine };
    Skip skipping = Skip::none;

    LogFollower() = default;
    explicit LogFollower(std::optional<std::uint64_t> tailBytes) : tail(tailBytes) {}

    struct Lines {
        std::vector<std::string> lines;  // complete new lines, without their "\n", valid UTF-8
        bool reset = false;              // the file is no longer the one read before: start over
        bool more = false;               // the file holds more than this call read
    };
    // The lines added since the last call. Never fails: a file that cannot be read gives none.
    Lines newLines(const std::string& path);
    // How much the next calls would take in, the unfinished line included, judged from the
    // file's size and number alone (nothing is opened).
    std::uint64_t waiting(std::uint64_t size, std::optional<std::uint64_t> number) const;
    // Whether the next calls on the file at `path` take in more than one step.
    static bool biggerThanAStep(const LogFollower& follower, const std::string& path);
};

// For an owner that keeps one entry per path (with a `follow` of its own and a `catchingUp` flag)
// in `logs` under `lock`: reads the rest of the file on a worker, one `step(entry, path)` at a
// time with the lock let go between steps, until the step says nothing is left (the flag is then
// cleared) or the entry is gone.
template <class Table, class Step>
void readRestOnAWorker(std::mutex& lock, Table& logs, const std::string& path, Step step) {
    Background::run([&lock, &logs, path, step] {
        while (true) {
            std::lock_guard guard(lock);
            auto it = logs.find(path);
            if (it == logs.end()) return;
            if (!step(it->second, path)) {
                it->second.catchingUp = false;
                return;
            }
        }
    });
}

}  // namespace tarvish
