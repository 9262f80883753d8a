#include "room/RoomStore.hpp"

#include "platform/Trace.hpp"

namespace tarvish {

RoomStore& RoomStore::shared() {
    static RoomStore store;
    return store;
}

// No guest ever joins until the group-chat work lands: every room is empty.
std::vector<std::string> RoomStore::room(const std::string&) const { return {}; }
std::vector<RoomEvent> RoomStore::events(const std::string&) const { return {}; }
// No room has a file yet.
void RoomStore::syncFromDisk(const std::string&) {}

void RoomStore::supersede(const std::string& sessionId) {
    ++rounds_[sessionId];
    waiting.erase(sessionId);
}

void RoomStore::tick(const std::string& chatKey) { ++turns_[chatKey]; }

std::vector<std::string> RoomStore::apply(const std::string&, const std::string&) { return {}; }

RoomStore::Round RoomStore::round(const std::string&, const std::string&) { return {}; }

std::optional<std::string> RoomStore::takeWaiting(const std::string& sessionId) {
    auto found = waiting.find(sessionId);
    if (found == waiting.end()) return std::nullopt;
    std::string prompt = found->second;
    waiting.erase(found);
    return prompt;
}

void RoomStore::launch(bool afterUpdate) {
    trace(afterUpdate ? "room launch: after an update, rooms kept" : "room launch: restart, guests left in 0 chat(s)");
}

bool RoomStore::check() { return false; }       // the room rules are not built yet
bool RoomStore::checkLaunch() { return false; }

}  // namespace tarvish
