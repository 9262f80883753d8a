#pragma once
// RoomEvent is one join, welcome, leave or clear event of a chat's room. A value type.
#include <chrono>
#include <optional>
#include <string>

namespace tarvish {

struct RoomEvent {
    enum class Kind { join, welcome, leave, clear };
    Kind kind = Kind::join;
    std::string who;  // guest identifier; empty for clear
    std::chrono::system_clock::time_point at;
    std::string id;                    // unique within the chat
    std::optional<std::string> after;  // the id of the chat item the event follows
    bool operator==(const RoomEvent&) const = default;

    // The kind as stored and as the core script names it: "join", "welcome", "leave", "clear".
    static const char* name(Kind kind) {
        switch (kind) {
            case Kind::welcome: return "welcome";
            case Kind::leave: return "leave";
            case Kind::clear: return "clear";
            case Kind::join: break;
        }
        return "join";
    }
};

}  // namespace tarvish
