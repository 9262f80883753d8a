#pragma once
// PublishedMap<K, V> is a Published map that also tells which entries changed: `changed()`
// carries the whole map after every change, `entryChanged()` the key of each entry that was
// added, replaced by a different value or removed, so an observer of one entry is not woken by
// the others. set() with an equal map and setEntry() with an equal value publish nothing.
// Main thread only.
#include <sigc++/sigc++.h>

#include <map>
#include <utility>
#include <vector>

namespace tarvish {

template <typename K, typename V>
class PublishedMap {
public:
    using Map = std::map<K, V>;

    PublishedMap() = default;
    PublishedMap(const PublishedMap&) = delete;
    PublishedMap& operator=(const PublishedMap&) = delete;

    const Map& get() const { return value_; }

    // Replaces the whole map; true when it changed and was published.
    bool set(Map next) {
        if (value_ == next) return false;
        std::vector<K> keys;
        for (const auto& [key, value] : value_) {
            auto found = next.find(key);
            if (found == next.end() || !(found->second == value)) keys.push_back(key);
        }
        for (const auto& [key, value] : next)
            if (!value_.count(key)) keys.push_back(key);
        value_ = std::move(next);
        changed_.emit(value_);
        for (const auto& key : keys) entryChanged_.emit(key);
        return true;
    }

    // Sets one entry; true when it changed and was published.
    bool setEntry(const K& key, V value) {
        auto found = value_.find(key);
        if (found != value_.end() && found->second == value) return false;
        value_[key] = std::move(value);
        changed_.emit(value_);
        entryChanged_.emit(key);
        return true;
    }

    // Removes one entry; true when there was one.
    bool erase(const K& key) {
        if (!value_.erase(key)) return false;
        changed_.emit(value_);
        entryChanged_.emit(key);
        return true;
    }

    sigc::signal<void(const Map&)>& changed() { return changed_; }
    sigc::signal<void(const K&)>& entryChanged() { return entryChanged_; }

private:
    Map value_{};
    sigc::signal<void(const Map&)> changed_;
    sigc::signal<void(const K&)> entryChanged_;
};

}  // namespace tarvish
