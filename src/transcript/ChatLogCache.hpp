#pragma once
// ChatLogCache follows each Claude Code transcript once for the whole process and keeps its
// parser, so that every caller (each session's chat, the guests, the room, the checks) gets the
// current chat items for the cost of the new lines only. At most 40 transcripts stay cached.
//
// One shared instance. Any thread: one lock is held for the whole of each call, file read and
// parse included; each entry is updated in place under it. The tests handed to items() run
// under that lock on the caller's thread: only the main thread may pass tests that call the
// core script.
//
// A transcript that grew by more than one read's step (LogFollower::stepBytes) is not read all
// at once on the main thread: a call there reads one step, and a worker reads the rest, a step
// at a time under the lock, so the main thread never waits longer than one step. Until the
// worker is done the items are those read so far (`whole` false); ask again later.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "transcript/ChatItem.hpp"
#include "transcript/ChatLog.hpp"
#include "transcript/LogFollower.hpp"

namespace tarvish {

class ChatLogCache {
public:
    // A first read of a long transcript starts this far before its end.
    static constexpr std::uint64_t tailBytes = 4 * 1024 * 1024;
    static constexpr std::size_t maxEntries = 40;

    static ChatLogCache& shared();

    // The transcript's chat items as read so far, with the two tests applied. `whole` (when
    // given) tells whether everything the file held was read.
    std::vector<ChatItem> items(const std::string& path, const ChatLog::Test& asks, const ChatLog::Test& failed,
                                bool* whole = nullptr);

    // How many transcripts are cached, and whether this one is (tests).
    std::size_t size() const;
    bool holds(const std::string& path) const;

private:
    struct Entry {
        LogFollower follow{tailBytes};
        ChatLog::Parser parser;
        bool catchingUp = false;  // a worker reads the rest
    };
    // Reads one step into the entry; true when the file holds more.
    static bool step(Entry& entry, const std::string& path);
    mutable std::mutex lock_;
    std::unordered_map<std::string, Entry> logs_;
};

}  // namespace tarvish
