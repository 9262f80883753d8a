/*
 * Writes a room event as a JSON object and reads one back, refusing a value that lacks a required
 * string or whose time does not parse.
 */
#include "transcript/RoomEvent.hpp"

#include "transcript/ChatFiles.hpp"

namespace tarvish {

JSONValue RoomEvent::json() const {
    JSONValue::Object o{{"id", id}, {"kind", kind}, {"who", who}, {"at", ChatFiles::isoSeconds(at)}};
    if (after) o["after"] = *after;
    return JSONValue(std::move(o));
}

std::optional<RoomEvent> RoomEvent::from(const JSONValue& v) {
    if (!v.isObject()) return std::nullopt;
    auto id = v.stringAt("id");
    auto kind = v.stringAt("kind");
    auto who = v.stringAt("who");
    auto at = v.stringAt("at");
    auto when = at ? ChatFiles::parseIsoSeconds(*at) : std::nullopt;
    if (!id || !kind || !who || !when) return std::nullopt;
    RoomEvent e{*id, *kind, *who, *when, std::nullopt};
    if (auto after = v["after"]) {
        // Null counts as no value, matching json, which leaves the key out; anything else that is
        // not a string rejects the whole event.
        if (after->isNull()) return e;
        if (!after->string()) return std::nullopt;
        e.after = *after->string();
    }
    return e;
}

}  // namespace tarvish
