#pragma once
// Writes a file atomically: a temporary file in the same folder, fsync, rename. The mode is
// applied to the temporary file before any byte is written, so a personal file is never
// readable by others even for a moment.
#include <string>
#include <string_view>

#include "platform/TarvishError.hpp"

namespace tarvish::AtomicFile {

Status write(const std::string& path, std::string_view bytes, unsigned mode = 0600);

// Reads a whole small file. nullopt when it does not exist; an error when it exists but
// cannot be read.
enum class ReadState { missing, ok, unreadable };
struct ReadResult {
    ReadState state = ReadState::missing;
    std::string bytes;
};
ReadResult read(const std::string& path);

// Removes what writes cut short by a kill left behind: files named <name>.tmp-XXXXXX in the
// folder (and, up to `depth` levels, its sub-folders) that are older than a minute, so that a
// write going on in another process right now keeps its file. Links are not followed. Returns
// how many were removed. Any thread; meant for Background at start-up.
int removeLeftovers(const std::string& folder, int depth = 0);

}  // namespace tarvish::AtomicFile
