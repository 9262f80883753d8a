#pragma once
// PhoneChatCache follows each transcript the phone chat reads once for the whole process and
// keeps its PhoneChatParser, so that each second's refresh of a session's chat costs only the
// lines the file gained. A first read of a long transcript starts 4 MiB before its end; a file
// that was replaced, shrank or was rewritten in place starts the chat over.
//
// A file whose number, size and change times are as at the last look, and which had not changed
// for a while before that look, is not opened again: one stat each second for a quiet tab. A
// file changed just before a look is opened at every look until it has been quiet that long, so
// a rewrite within the file system's timestamp tick is never missed. At most 40 transcripts are
// kept.
//
// One shared instance. Any thread: one lock is held for the whole of each call, file read
// included. As in ChatLogCache, a call on the main thread reads at most one step of a file that
// grew by more, and a worker reads the rest (`whole` false until it is done).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "transcript/LogFollower.hpp"
#include "transcript/PhoneChatParser.hpp"

namespace tarvish {

class PhoneChatCache {
public:
    static constexpr std::uint64_t tailBytes = 4 * 1024 * 1024;
    static constexpr std::size_t maxEntries = 40;
    // How long a file must have been unchanged before a look for its stat alone to be trusted:
    // longer than the timestamp tick of its file system. Times in whole seconds tell of a file
    // system that keeps no finer ones (FAT's tick is two seconds).
    static constexpr std::int64_t settledNanoseconds = 100'000'000;
    static constexpr std::int64_t settledWholeSecondsNanoseconds = 3'000'000'000;

    // A transcript's messages, shared and never changed: the same list is handed out again
    // while the file has no new line.
    using Messages = std::shared_ptr<const JSONValue::Array>;

    static PhoneChatCache& shared();

    // The transcript's phone chat messages as read so far, queued prompts last. Never null.
    // `whole` (when given) tells whether everything the file held was read.
    Messages current(const std::string& path, bool* whole = nullptr);
    // The same as a list of its own.
    JSONValue::Array messages(const std::string& path) { return *current(path); }

    // How many transcripts are cached, and whether this one is (tests).
    std::size_t size() const;
    bool holds(const std::string& path) const;

private:
    // What a stat of the file says about its content.
    struct Stamp {
        std::uint64_t device = 0, number = 0, size = 0;
        std::int64_t modified = 0, changed = 0;  // nanoseconds since 1970
        bool operator==(const Stamp&) const = default;
        static Stamp of(const struct stat& st);
    };
    struct Entry {
        LogFollower follow{tailBytes};
        PhoneChatParser parser;
        // The last answer, given again while the file has no new line: the same messages.
        Messages messages;
        // The file as it was when last read, when it had been quiet long enough to trust.
        std::optional<Stamp> quiet;
        bool catchingUp = false;  // a worker reads the rest
    };
    // Reads one step into the entry; true when the file holds more.
    static bool step(Entry& entry, const std::string& path);
    mutable std::mutex lock_;
    std::unordered_map<std::string, Entry> logs_;
};

}  // namespace tarvish
