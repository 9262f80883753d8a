#pragma once
// WriteBehind writes files the program owns on a thread of its own, so that the thread that
// changed the state (the main thread, answering a hook) never waits on fsync. Every write goes
// through AtomicFile::write, one at a time, in the order the paths were first queued. A path
// queued again before its earlier bytes were written keeps its place and takes the newer bytes:
// only the latest bytes of a path reach the disk, and nothing queued is ever dropped.
//
// A reader that must not see an older copy on disk asks `queued` first: the bytes the path will
// hold once its writes are done (also while they are being written). `flush` returns once
// everything queued before the call is on disk; the destructor flushes. The thread starts with
// the first write. Any thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/TarvishError.hpp"

namespace tarvish {

class WriteBehind {
public:
    // Told of a write that failed, on the writer's thread.
    using Failed = std::function<void(const TarvishError& error)>;

    WriteBehind() = default;
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    void write(const std::string& path, std::string bytes, unsigned mode = 0600, Failed failed = {});
    std::optional<std::string> queued(const std::string& path) const;
    void flush();

private:
    struct Job {
        std::string bytes;
        unsigned mode = 0600;
        Failed failed;
    };
    void run();

    mutable std::mutex lock_;
    std::condition_variable wake_;  // a path was queued, or the writer stops
    std::condition_variable idle_;  // nothing waits and nothing is being written
    std::deque<std::string> order_;  // queued paths, first queued first
    std::map<std::string, Job> waiting_;
    std::optional<std::pair<std::string, std::string>> writing_;  // the path and bytes on their way
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tarvish
