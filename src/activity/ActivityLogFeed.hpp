#pragma once
// ActivityLogFeed hands the core script only what Claude Code added to a log since the last
// refresh, and only the lines the script reads: the assistant's lines, and the tool results,
// long ones cut down to the ids of the tool calls they answer. One byte offset per log key (a
// transcript's path, or that path, "#" and a helper's agent id), kept with the file's device and
// inode: a log replaced by another file, shorter or longer, is forgotten and read again from
// its start. At most 32,000,000 bytes are read per call, so a long backlog goes over several
// refreshes. Activity thread only.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tarvish {

class ActivityLogFeed {
public:
    // Where the kept lines go: the script's activityFeed and activityForget.
    struct Script {
        std::function<void(const std::string& key, const std::string& lines)> feed;
        std::function<void(const std::string& key)> forget;
    };

    static constexpr std::uint64_t chunkLimit = 32'000'000;
    static constexpr std::size_t slimThreshold = 20'000;  // characters of a tool-result line

    // Reads what is new in the file and passes the kept lines, each followed by "\n", to the
    // script under the key. A file that cannot be opened changes nothing.
    void feed(const std::string& key, const std::string& path, const Script& script);

    // A tool-result line of more than 20,000 characters as a small object that names only the
    // tool calls it answers; shorter lines unchanged.
    static std::string slimResult(const std::string& line);

    // The byte offset read so far for the key (tests, the benchmark).
    std::optional<std::uint64_t> offset(const std::string& key) const;

private:
    struct Read {
        std::uint64_t offset = 0;
        dev_t device = 0;
        ino_t inode = 0;
    };
    std::map<std::string, Read> read_;
};

}  // namespace tarvish
