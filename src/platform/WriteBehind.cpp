#include "platform/WriteBehind.hpp"

#include "platform/AtomicFile.hpp"

namespace tarvish {

WriteBehind::~WriteBehind() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();  // the writer empties the queue before it ends
}

void WriteBehind::write(const std::string& path, std::string bytes, unsigned mode, Failed failed) {
    {
        std::lock_guard guard(lock_);
        auto [entry, added] = waiting_.try_emplace(path);
        entry->second = Job{std::move(bytes), mode, std::move(failed)};
        if (added) order_.push_back(path);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

std::optional<std::string> WriteBehind::queued(const std::string& path) const {
    std::lock_guard guard(lock_);
    if (auto found = waiting_.find(path); found != waiting_.end()) return found->second.bytes;
    if (writing_ && writing_->first == path) return writing_->second;
    return std::nullopt;
}

void WriteBehind::flush() {
    std::unique_lock guard(lock_);
    idle_.wait(guard, [this] { return order_.empty() && !writing_; });
}

void WriteBehind::run() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !order_.empty(); });
        if (order_.empty()) return;  // stopping, and everything is written
        std::string path = std::move(order_.front());
        order_.pop_front();
        auto found = waiting_.find(path);
        Job job = std::move(found->second);
        waiting_.erase(found);
        // The bytes move to writing_, which only this thread changes; readers copy them under the lock.
        const std::string& bytes = writing_.emplace(std::move(path), std::move(job.bytes)).second;
        guard.unlock();
        const Status written = AtomicFile::write(writing_->first, bytes, job.mode);
        if (!written.ok() && job.failed) job.failed(written.error());
        guard.lock();
        writing_.reset();
        if (order_.empty()) idle_.notify_all();
    }
}

}  // namespace tarvish
