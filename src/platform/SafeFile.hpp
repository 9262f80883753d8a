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

// The last `maxBytes` bytes of a file (all of it when shorter), under the same rules: a file
// larger than that is not refused, only its end is read. For logs that grow without bound.
ReadResult readTail(const std::string& path, std::size_t maxBytes, Links links = Links::refuse);

// A file opened under read()'s rules, for a reader that takes its bytes itself (a log followed
// as it grows): regular files only, looked at before and after opening, opened non-blocking.
// Closed when it goes.
class OpenFile {
public:
    static OpenFile open(const std::string& path, Links links = Links::refuse);
    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&&) = delete;
    OpenFile(const OpenFile&) = delete;
    ~OpenFile();

    explicit operator bool() const { return fd_ >= 0; }
    ReadState state() const { return state_; }
    // The open file's size and number (fstat of the descriptor).
    std::uint64_t size() const { return size_; }
    std::uint64_t number() const { return number_; }
    // Up to `count` bytes from `at`; fewer when the file ends first or a read fails (`failed`,
    // when given, is then set).
    std::string read(std::uint64_t at, std::uint64_t count, bool* failed = nullptr) const;

private:
    OpenFile() = default;
    int fd_ = -1;
    ReadState state_ = ReadState::missing;
    std::uint64_t size_ = 0, number_ = 0;
};

// The sentence a user sees for a failed read of the file shown as `name`; empty for ok and
// missing.
std::string describe(ReadState state, const std::string& name, std::size_t maxBytes);

}  // namespace tarvish::SafeFile
