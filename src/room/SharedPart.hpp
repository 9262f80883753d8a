#pragma once
// SharedPart is one file part, diff or text shared with guests in a chat. A value type.
#include <optional>
#include <string>

namespace tarvish {

struct SharedPart {
    std::string by;    // who shared it ("claude", "you")
    std::string to;    // the addressee; "room" for the whole room
    std::string path;  // relative to the project; empty for a text
    std::optional<std::string> lines;  // "10-80"
    std::string text;
    std::string note;
    int turn = 0;
    bool operator==(const SharedPart&) const = default;
};

}  // namespace tarvish
