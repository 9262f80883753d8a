#pragma once
// RoomEvent is one join, welcome, leave or clear event of a chat's room. A value type.
#include <chrono>
#include <string>

namespace tarvish {

struct RoomEvent {
    enum class Kind { join, welcome, leave, clear };
    Kind kind = Kind::join;
    std::string who;  // guest identifier; empty for clear
    std::chrono::system_clock::time_point at;
    bool operator==(const RoomEvent&) const = default;
};

}  // namespace tarvish
