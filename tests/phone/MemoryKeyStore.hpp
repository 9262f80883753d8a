#pragma once
// A key store in memory for the phone tests.
#include <map>
#include <optional>
#include <string>

#include "guests/KeyStore.hpp"

namespace tarvish::test {

// A key store in memory that can be made unreadable or refuse writes, counting what it was asked.
// `locked` answers as a locked desktop keyring does without a prompt: a stored item reads as
// unreadable (KeyStatus::locked), a missing one as missing, and writes and removals of stored
// items are refused (the real keyring is tested in tests/keyring).
struct MemoryStore : KeyStore {
    mutable std::map<std::string, std::string> items;
    mutable int writes = 0;
    bool unreadable = false;
    bool refuseWrites = false;
    bool locked = false;
    std::string name() const override { return "memory"; }
    KeyRead read(const std::string& account) const override {
        if (unreadable) return KeyRead::unreadable(KeyStatus::locked);
        auto it = items.find(account);
        if (it == items.end()) return KeyRead::none();
        if (locked) return KeyRead::unreadable(KeyStatus::locked);
        return KeyRead::found(it->second);
    }
    bool write(const std::string& account, const std::string& key) const override {
        ++writes;
        if (refuseWrites || locked) return false;
        items[account] = key;
        return true;
    }
    bool erase(const std::string& account) const override {
        if (locked && items.count(account)) return false;
        items.erase(account);
        return true;
    }
    // What it holds, locked or not.
    std::optional<std::string> held(const std::string& account) const {
        auto it = items.find(account);
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
};

}  // namespace tarvish::test
