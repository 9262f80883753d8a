#pragma once
// PhoneChatCache follows each transcript the phone chat reads once for the whole process and
// keeps its PhoneChatParser, so that each second's refresh of a session's chat costs only the
// lines the file gained. A first read of a long transcript starts 4 MiB before its end; a file
// that was replaced, shrank or was rewritten in place starts the chat over. At most 40
// transcripts are kept.
//
// One shared instance. Any thread: one lock is held for the whole of each call, file read
// included.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "chat/LogFollower.hpp"
#include "phone/PhoneChatParser.hpp"

namespace tarvish {

class PhoneChatCache {
public:
    static constexpr std::uint64_t tailBytes = 4 * 1024 * 1024;
    static constexpr std::size_t maxEntries = 40;

    static PhoneChatCache& shared();

    // The transcript's phone chat messages as read so far, queued prompts last.
    JSONValue::Array messages(const std::string& path);

    // How many transcripts are cached, and whether this one is (tests).
    std::size_t size() const;
    bool holds(const std::string& path) const;

private:
    struct Entry {
        LogFollower follow{tailBytes};
        PhoneChatParser parser;
        // The last answer, given again while the file has no new line: the same messages.
        std::optional<JSONValue::Array> messages;
    };
    mutable std::mutex lock_;
    std::unordered_map<std::string, Entry> logs_;
};

}  // namespace tarvish
