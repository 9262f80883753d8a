#include "transcript/ChatLogCache.hpp"

#include "platform/MainQueue.hpp"

namespace tarvish {

ChatLogCache& ChatLogCache::shared() {
    // Never destroyed: threads may still ask while the process ends.
    static ChatLogCache* const cache = new ChatLogCache;
    return *cache;
}

bool ChatLogCache::step(Entry& entry, const std::string& path) {
    std::int64_t first = entry.follow.lineCount;
    auto fresh = entry.follow.newLines(path);
    if (fresh.reset) {
        entry.parser = ChatLog::Parser();
        first = 0;
    }
    for (std::size_t i = 0; i < fresh.lines.size(); ++i)
        if (!fresh.lines[i].empty()) entry.parser.feed(fresh.lines[i], first + static_cast<std::int64_t>(i));
    return fresh.more;
}

std::vector<ChatItem> ChatLogCache::items(const std::string& path, const ChatLog::Test& asks,
                                          const ChatLog::Test& failed, bool* whole) {
    std::lock_guard guard(lock_);
    Entry& entry = logs_[path];
    bool more = false;
    if (!entry.catchingUp) {
        // Off the main thread the whole of it is read here, a step at a time; on it only what
        // one step takes in, the rest (or a long unfinished line) being left to a worker.
        if (MainQueue::onMainThread() && LogFollower::biggerThanAStep(entry.follow, path)) {
            more = true;
        } else {
            const bool main = MainQueue::onMainThread();
            do {
                more = step(entry, path);
            } while (more && !main);
        }
        if (more) {
            entry.catchingUp = true;
            readRestOnAWorker(lock_, logs_, path, &step);
        }
    }
    if (whole) *whole = !entry.catchingUp;
    if (logs_.size() > maxEntries) {
        // One other entry goes, in the table's own order: each call adds at most one path.
        for (auto it = logs_.begin(); it != logs_.end(); ++it)
            if (it->first != path) {
                logs_.erase(it);
                break;
            }
    }
    // Erasing another entry leaves this one where it is.
    return entry.parser.result(asks, failed);
}

std::size_t ChatLogCache::size() const {
    std::lock_guard guard(lock_);
    return logs_.size();
}

bool ChatLogCache::holds(const std::string& path) const {
    std::lock_guard guard(lock_);
    return logs_.count(path) > 0;
}

}  // namespace tarvish
