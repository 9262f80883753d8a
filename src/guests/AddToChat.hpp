#pragma once
// AddToChat gives the rows of the add-to-chat list: the guests ready to join (Claude models, and
// API guests whose provider has a usable key, in the mention order) and, through the core
// script's chatRoster, one row per guest with its state for a room: "in", "ready" or "key".
// Rows are never stored: every draw asks again. Main thread.
#include <string>
#include <vector>

namespace tarvish::AddToChat {

struct Row {
    std::string who;
    std::string name;
    std::string dot = "#888888";
    std::string state = "key";
    bool operator==(const Row&) const = default;
};

std::vector<std::string> readyGuests();
std::vector<Row> rows(const std::vector<std::string>& members);
// The guest a tap on a "ready" row adds: `who` itself when it names a model or a Claude model,
// else the identifier to ask for that provider.
std::string guestToAdd(const std::string& who);

}  // namespace tarvish::AddToChat
