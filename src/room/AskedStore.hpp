#pragma once
// AskedStore keeps the asked and answered items of each chat by chat key. This is the part the
// central state and the socket need (in memory); the asking work fills in the per-chat files.
// Main thread.
#include <map>
#include <string>
#include <vector>

#include "platform/Published.hpp"
#include "room/AskedAnswer.hpp"

namespace tarvish {

class AskedStore {
public:
    static AskedStore& shared();
    // The chat's items (empty when none).
    std::vector<AskedAnswer> items(const std::string& chatKey) const;
    // Keeps the chat's items (the newest 60) and publishes them.
    void save(const std::string& chatKey, std::vector<AskedAnswer> items);
    Published<std::map<std::string, std::vector<AskedAnswer>>> bySession;
};

}  // namespace tarvish
