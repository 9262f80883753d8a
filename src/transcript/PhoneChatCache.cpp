#include "transcript/PhoneChatCache.hpp"

#include <ctime>

#include "platform/MainQueue.hpp"

namespace tarvish {

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

std::int64_t wallNow() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

}  // namespace

PhoneChatCache::Stamp PhoneChatCache::Stamp::of(const struct stat& st) {
    Stamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.number = static_cast<std::uint64_t>(st.st_ino);
    s.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    s.modified = nanoseconds(st.st_mtim);
    s.changed = nanoseconds(st.st_ctim);
    return s;
}

PhoneChatCache& PhoneChatCache::shared() {
    // Never destroyed: a worker may still ask while the process ends.
    static PhoneChatCache* const cache = new PhoneChatCache;
    return *cache;
}

bool PhoneChatCache::step(Entry& entry, const std::string& path) {
    std::int64_t base = entry.follow.lineCount;
    auto fresh = entry.follow.newLines(path);
    if (fresh.reset) {
        entry.parser = PhoneChatParser();
        base = 0;
    }
    for (std::size_t i = 0; i < fresh.lines.size(); ++i)
        if (!fresh.lines[i].empty()) entry.parser.feed(fresh.lines[i], base + static_cast<std::int64_t>(i));
    if (fresh.reset || !fresh.lines.empty() || !entry.messages)
        entry.messages = std::make_shared<const JSONValue::Array>(entry.parser.withHeld());
    return fresh.more;
}

PhoneChatCache::Messages PhoneChatCache::current(const std::string& path, bool* whole) {
    std::lock_guard guard(lock_);
    Entry& entry = logs_[path];
    if (whole) *whole = !entry.catchingUp;
    if (entry.catchingUp) return entry.messages ? entry.messages : std::make_shared<const JSONValue::Array>();

    // Looked at before the read: a change during the read makes the next look differ.
    struct stat st {};
    std::optional<Stamp> now;
    if (::stat(path.c_str(), &st) == 0) now = Stamp::of(st);
    if (entry.messages && now && entry.quiet == now) return entry.messages;

    // Off the main thread the whole of it is read here, a step at a time; on it only what one
    // step takes in, the rest (or a long unfinished line) being left to a worker.
    const bool main = MainQueue::onMainThread();
    bool more = entry.messages && main && LogFollower::biggerThanAStep(entry.follow, path);
    if (!more) {
        do {
            more = step(entry, path);
        } while (more && !main);
    }
    if (more) {
        entry.catchingUp = true;
        if (whole) *whole = false;
        readRestOnAWorker(lock_, logs_, path, &step);
    }
    // A file last changed within the settling time may change again within the same timestamp
    // tick, its size unchanged: its stat is not trusted yet. Nor is it while a worker reads on.
    if (now && !more) {
        constexpr std::int64_t second = 1'000'000'000;
        const bool wholeSeconds = now->modified % second == 0 && now->changed % second == 0;
        const std::int64_t settled = wallNow() - (wholeSeconds ? settledWholeSecondsNanoseconds : settledNanoseconds);
        entry.quiet = now->modified < settled && now->changed < settled ? now : std::nullopt;
    } else {
        entry.quiet.reset();
    }
    Messages result = entry.messages;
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
