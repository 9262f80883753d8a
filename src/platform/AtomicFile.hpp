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

}  // namespace tarvish::AtomicFile
