#pragma once
// A key store in memory for the phone tests.
#include <map>
#include <string>

#include "guests/KeyStore.hpp"

namespace tarvish::test {

// A key store in memory that can be made unreadable or refuse writes, counting what it was asked.
struct MemoryStore : KeyStore {
    mutable std::map<std::string, std::string> items;
    mutable int writes = 0;
    bool unreadable = false;
    bool refuseWrites = false;
    std::string name() const override { return "memory"; }
    KeyRead read(const std::string& account) const override {
        if (unreadable) return KeyRead::unreadable(KeyStatus::locked);
        auto it = items.find(account);
        return it == items.end() ? KeyRead::none() : KeyRead::found(it->second);
    }
    bool write(const std::string& account, const std::string& key) const override {
        ++writes;
        if (refuseWrites) return false;
        items[account] = key;
        return true;
    }
    void erase(const std::string& account) const override { items.erase(account); }
};

}  // namespace tarvish::test
