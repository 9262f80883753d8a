#pragma once
// RoomEvent is one event of a chat's room history: a guest joined ("join", or "welcome" when it
// was also greeted), left ("leave"), or everybody left at a restart ("clear"). A value type;
// the history file holds them as JSON objects of the field names (json(), from()).
#include <chrono>
#include <optional>
#include <string>

#include "platform/JSONValue.hpp"

namespace tarvish {

struct RoomEvent {
    std::string id;    // a lower-case UUID
    std::string kind;  // "join", "welcome", "leave" or "clear"
    std::string who;   // the guest's room name; empty for "clear"
    std::chrono::system_clock::time_point at;
    std::optional<std::string> after;  // the newest chat item when it was recorded
    bool operator==(const RoomEvent&) const = default;

    // `at` to the whole second with "Z"; "after" only when present.
    JSONValue json() const;
    // None when a field is missing or of another type, or `at` has another form.
    static std::optional<RoomEvent> from(const JSONValue& object);
};

}  // namespace tarvish
