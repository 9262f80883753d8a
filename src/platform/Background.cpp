#include "platform/Background.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Guarded.hpp"

namespace tarvish::Background {
namespace {

// A pool that grows while every worker is busy, so that long blocking calls (a process with a
// ten-minute time-out) never starve short ones. Idle workers stay for reuse.
class Pool {
public:
    void push(std::function<void()> fn) {
        std::unique_lock lock(mutex_);
        queue_.push_back(std::move(fn));
        // Each queued task needs a waiting worker of its own; start one when there are too few.
        if (static_cast<size_t>(idle_) >= queue_.size()) {
            ready_.notify_one();
        } else {
            std::thread([this] { work(); }).detach();
        }
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return !queue_.empty(); });
            --idle_;
            auto fn = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            guarded("background task", fn);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    int idle_ = 0;
};

Pool& pool() {
    static auto* p = new Pool();  // never destroyed: workers outlive static destruction
    return *p;
}

}  // namespace

void run(std::function<void()> fn) { pool().push(std::move(fn)); }

}  // namespace tarvish::Background
