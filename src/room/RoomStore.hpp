#pragma once
// RoomStore knows which guests are in each chat's room, their join and leave history and the
// turn counters. This is the part the central state and the socket need: an empty room for
// every chat. The group-chat work fills in joining, leaving, rounds and the room files.
// Main thread.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Published.hpp"
#include "room/RoomEvent.hpp"

namespace tarvish {

class RoomStore {
public:
    static RoomStore& shared();

    std::vector<std::string> room(const std::string& chatKey) const;   // guest identifiers
    std::vector<RoomEvent> events(const std::string& chatKey) const;
    // Re-reads the chat's room history when its file changed on disk.
    void syncFromDisk(const std::string& chatKey);
    // Moves on every change of any room.
    Published<int> changes{0};
    // Raises the session's round counter and clears its waiting prompt.
    void supersede(const std::string& sessionId);
    void tick(const std::string& chatKey);
    // Applies the joins and leaves the prompt asks for; the guests it sent away.
    std::vector<std::string> apply(const std::string& chatKey, const std::string& prompt);
    struct Round {
        std::vector<std::string> guests;  // who takes a turn on this message
        bool tagged = false;
    };
    Round round(const std::string& chatKey, const std::string& prompt);
    // The prompt whose room round waits for Claude's Stop, by session id.
    std::map<std::string, std::string> waiting;
    std::optional<std::string> takeWaiting(const std::string& sessionId);
    // At start: keep the rooms after an update, else let the guests leave; traces one line.
    void launch(bool afterUpdate);
    bool check();
    bool checkLaunch();

private:
    std::map<std::string, int> rounds_;
    std::map<std::string, int> turns_;
};

}  // namespace tarvish
