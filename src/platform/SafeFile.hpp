#pragma once
// SafeFile reads a small file that someone else controls: a project's settings, an environment
// file, a file Claude Code or the user left in a folder. Such a path may name a FIFO (whose open
// or read waits for a writer), a link to /dev/zero (endless), a device, or a file of gigabytes.
// The read never waits and never takes more than the cap:
//   - anything that is not a regular file is refused before it is opened (lstat, or stat when
//     links are followed), and again after opening (fstat of the same file);
//   - the open is O_NONBLOCK, and O_NOFOLLOW unless links are followed;
//   - a file larger than the cap is refused, and no byte past the cap is read.
// Any thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/TarvishError.hpp"

namespace tarvish::SafeFile {

enum class Links { refuse, follow };

enum class ReadState {
    ok,
    missing,     // nothing at the path (or a folder on the way is missing)
    notRegular,  // a folder, FIFO, socket, device, or (with Links::refuse) a symbolic link
    tooLarge,    // more than the cap
    unreadable,  // exists but could not be read (permissions, I/O error)
};

struct ReadResult {
    ReadState state = ReadState::missing;
    std::string bytes;  // only when ok
    std::uint64_t size = 0;  // the file's size as last looked at (also when too large)
    bool ok() const { return state == ReadState::ok; }
};

ReadResult read(const std::string& path, std::size_t maxBytes, Links links = Links::refuse);

// The sentence a user sees for a failed read of the file shown as `name`; empty for ok and
// missing.
std::string describe(ReadState state, const std::string& name, std::size_t maxBytes);

}  // namespace tarvish::SafeFile
