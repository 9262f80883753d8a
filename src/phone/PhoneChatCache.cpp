#include "phone/PhoneChatCache.hpp"

namespace tarvish {

PhoneChatCache& PhoneChatCache::shared() {
    // Never destroyed: a worker may still ask while the process ends.
    static PhoneChatCache* const cache = new PhoneChatCache;
    return *cache;
}

JSONValue::Array PhoneChatCache::messages(const std::string& path) {
    std::lock_guard guard(lock_);
    Entry& entry = logs_[path];
    std::int64_t base = entry.follow.lineCount;
    auto fresh = entry.follow.newLines(path);
    if (fresh.reset) {
        entry.parser = PhoneChatParser();
        base = 0;
    }
    for (std::size_t i = 0; i < fresh.lines.size(); ++i)
        if (!fresh.lines[i].empty()) entry.parser.feed(fresh.lines[i], base + static_cast<std::int64_t>(i));
    if (fresh.reset || !fresh.lines.empty() || !entry.messages) entry.messages = entry.parser.withHeld();
    JSONValue::Array result = *entry.messages;
    if (logs_.size() > maxEntries) {
        // One other entry goes (each call adds at most one path); no order of use is kept.
        for (auto it = logs_.begin(); it != logs_.end(); ++it)
            if (it->first != path) {
                logs_.erase(it);
                break;
            }
    }
    return result;
}

std::size_t PhoneChatCache::size() const {
    std::lock_guard guard(lock_);
    return logs_.size();
}

bool PhoneChatCache::holds(const std::string& path) const {
    std::lock_guard guard(lock_);
    return logs_.count(path) > 0;
}

}  // namespace tarvish
