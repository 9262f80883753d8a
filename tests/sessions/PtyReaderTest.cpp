// The pty's reading thread, on a pipe (the same reads, with an end the test decides): bytes
// arrive in order and whole whatever the sizes taken, the buffer never grows past its capacity
// (the writer waits instead), the end is reported only after the last byte was taken, and a
// stopped reader leaves what it did not read in the fd for its owner.
#include "sessions/PtyReader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace tarvish;

namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    }
    ~Pipe() {
        closeWriter();
        if (fds[0] >= 0) ::close(fds[0]);
    }
    void closeWriter() {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
    void write(const std::string& s) const {
        for (size_t done = 0; done < s.size();) {
            ssize_t n = ::write(fds[1], s.data() + done, s.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
    }
};

// Numbered lines, so a lost, repeated or reordered piece shows.
std::string pattern(size_t bytes) {
    std::string out;
    for (size_t n = 0; out.size() < bytes; ++n) out += std::to_string(n) + (n % 7 ? " " : "\n");
    out.resize(bytes);
    return out;
}

bool wakeReadable(const PtyReader& reader, int timeoutMs) {
    pollfd p{reader.wakeFd(), POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

}  // namespace

TEST(PtyReader, EveryByteArrivesInOrderWhateverIsTakenAtOnce) {
    struct Case {
        size_t take;
        size_t capacity;
    };
    for (const Case c : {Case{1 << 20, 1 << 20}, Case{4093, 64 * 1024}, Case{65536, 10000}, Case{std::string::npos, 1}}) {
        SCOPED_TRACE("take " + std::to_string(c.take) + ", capacity " + std::to_string(c.capacity));
        Pipe pipe;
        const std::string sent = pattern(c.capacity == 1 ? 20000 : 3'000'000);
        PtyReader reader(pipe.fds[0], c.capacity);
        std::thread writer([&] {
            // Uneven writes, as a program's output comes.
            for (size_t at = 0, k = 0; at < sent.size(); ++k) {
                const size_t n = std::min(sent.size() - at, 1 + (k * 7919) % 50000);
                pipe.write(sent.substr(at, n));
                at += n;
            }
            pipe.closeWriter();
        });
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!reader.ended() && std::chrono::steady_clock::now() < deadline) {
            if (!wakeReadable(reader, 100)) continue;
            got += reader.take(c.take);
        }
        writer.join();
        EXPECT_TRUE(reader.ended());
        ASSERT_EQ(got.size(), sent.size());
        EXPECT_TRUE(got == sent) << "the bytes arrived out of order";
        EXPECT_TRUE(wakeReadable(reader, 0)) << "the end stays visible to the main loop";
    }
}

TEST(PtyReader, HoldsNoMoreThanItsCapacityAndSaysWhenSomethingWaits) {
    Pipe pipe;
    constexpr size_t capacity = 32 * 1024;
    PtyReader reader(pipe.fds[0], capacity);
    EXPECT_FALSE(wakeReadable(reader, 50)) << "nothing was written yet";

    std::atomic<size_t> written{0};
    std::thread writer([&] {
        const std::string block(4096, 'x');
        while (written < 1024 * 1024) {
            pipe.write(block);
            written += block.size();
        }
    });
    ASSERT_TRUE(wakeReadable(reader, 5000));
    // The writer gets ahead only by what the pipe and the reader's buffer hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(written.load(), 1024u * 1024u) << "the reader went on reading past its capacity";
    const std::string first = reader.take(std::string::npos);
    EXPECT_GT(first.size(), 0u);
    EXPECT_LE(first.size(), capacity);

    // Taking makes room: the rest comes too.
    size_t total = first.size();
    while (total < 1024 * 1024) {
        ASSERT_TRUE(wakeReadable(reader, 5000)) << "the reader stopped after " << total << " bytes";
        total += reader.take(std::string::npos).size();
    }
    writer.join();
    EXPECT_FALSE(wakeReadable(reader, 50)) << "all was taken and the writer is still there";
    EXPECT_FALSE(reader.ended());
}

TEST(PtyReader, AStoppedReaderLeavesTheRestToItsOwner) {
    Pipe pipe;
    PtyReader reader(pipe.fds[0], 1024);
    pipe.write("before ");
    ASSERT_TRUE(wakeReadable(reader, 5000));
    reader.stop();
    reader.stop();  // a second stop is harmless
    pipe.write("after");
    EXPECT_EQ(reader.take(std::string::npos), "before ");
    EXPECT_FALSE(reader.ended());
    char buffer[16] = {};
    ASSERT_EQ(::read(pipe.fds[0], buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "after");
}
