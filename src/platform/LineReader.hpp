#pragma once
// LineReader collects the bytes of one hook-socket request and cuts the request line out of
// them: every byte before the first newline, or all bytes when none came. Reading stops at the
// first chunk that holds a newline, at end of file, on a read error or time-out, or once the
// total reaches maxBytes. Pure except readFrom(); used by SocketServer's connection threads.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvish {

class LineReader {
public:
    static constexpr std::size_t chunkBytes = 65536;
    static constexpr std::size_t maxBytes = 4'000'000;

    // Adds one received chunk. Returns true when reading should stop.
    bool feed(std::string_view chunk);
    bool done() const { return done_; }
    bool empty() const { return bytes_.empty(); }
    std::size_t received() const { return bytes_.size(); }

    // The request line as raw bytes.
    std::string_view line() const;

    // Reads from a connected descriptor until feed() says stop, the peer closes, or a read
    // fails (the receive time-out set on the descriptor counts as a failure).
    static LineReader readFrom(int fd);

private:
    std::string bytes_;
    std::size_t newline_ = std::string::npos;
    bool done_ = false;
};

}  // namespace tarvish
