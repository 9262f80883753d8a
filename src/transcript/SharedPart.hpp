#pragma once
// SharedPart is one part of the project shared with guests in a chat: lines of a file, a snippet,
// a diff, or the record of a request the user declined. A value type, never edited once stored;
// the chat's shares file holds each as one JSON object of its field names (json(), from()).
#include <optional>
#include <string>

#include "platform/JSONValue.hpp"

namespace tarvish {

struct SharedPart {
    std::string id;                      // a lower-case UUID
    std::string by;                      // "claude", or "you" for what the user shared or approved
    std::string to;                      // the guest's room name, or "room"
    std::optional<std::string> path;     // a file's path relative to the project, links resolved
    std::optional<long long> from;       // first line of the shared range
    std::optional<long long> to_line;    // last line of the shared range
    std::string text;                    // what goes to the guest; empty for a declined record
    std::optional<std::string> note;     // why it was shared, trimmed; never empty
    std::optional<long long> cut;        // where the core script shortened the text
    double at = 0;                       // seconds since 1970
    int turn = 0;                        // the chat's turn counter when it was made
    std::optional<std::string> kind;     // none, "file", "diff" or "declined"
    std::optional<std::string> title;    // a diff's or a declined record's title
    std::optional<std::string> group;    // the parts approved in one answer share it
    bool operator==(const SharedPart&) const = default;

    // The group a chat line gathers it under: its group, else its own id.
    const std::string& groupKey() const { return group ? *group : id; }
    bool declined() const { return kind == std::string("declined"); }

    // Optional fields without a value are left out.
    JSONValue json() const;
    // None when id, by, to, text, at or turn is missing, or any field has another type (a
    // fraction or a number past the integer range in an integer field included).
    static std::optional<SharedPart> from_json(const JSONValue& object);
};

}  // namespace tarvish
