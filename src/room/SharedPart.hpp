#pragma once
// SharedPart is one file part, diff or text shared with guests in a chat. A value type.
#include <optional>
#include <string>

#include "platform/JSONValue.hpp"

namespace tarvish {

struct SharedPart {
    std::string by;    // who shared it ("claude", "you")
    std::string to;    // the addressee; "room" for the whole room
    std::string path;  // relative to the project; empty for a text
    std::optional<std::string> lines;  // "10-80"
    std::string text;
    std::string note;
    int turn = 0;
    std::string id;
    double at = 0;                     // seconds since 1970
    std::optional<std::string> kind;   // "declined" for a share the user refused
    std::optional<std::string> group;  // the share group; none: the part stands alone
    std::optional<long long> cut;      // characters the core script cut from a shared text
    bool operator==(const SharedPart&) const = default;

    // The stored JSON form, as the core script reads it.
    JSONValue json() const {
        JSONValue::Object o{{"id", id}, {"by", by}, {"to", to}, {"path", path}, {"text", text},
                            {"note", note}, {"turn", turn}, {"at", at}};
        if (lines) o["lines"] = *lines;
        if (kind) o["kind"] = *kind;
        if (group) o["group"] = *group;
        if (cut) o["cut"] = static_cast<double>(*cut);
        return JSONValue(std::move(o));
    }
};

}  // namespace tarvish
