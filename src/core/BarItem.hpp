#pragma once
// BarItem is one button of the bar as the core script describes it; ActionInput is one input
// its action asks the user for. Plain values: decoded strictly from the script's JSON (see
// RecordCodec.hpp), encoded back when the item is handed to the script again. Any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/JSONValue.hpp"

namespace tarvish {

struct ActionInput {
    std::string name;         // the key under which the value goes back to the script
    std::string label;        // shown beside the field
    std::string placeholder;  // shown in the empty field
    bool multiline = false;
    bool optional = false;

    bool operator==(const ActionInput&) const = default;
    size_t hash() const;
};

struct BarItem {
    std::string id;      // identity on the bar; lists of items are keyed by it
    std::string key;     // a short stable name ("open")
    std::string label;
    std::string icon;    // symbol name; may be empty
    std::string target;  // where the action is aimed; may be empty
    JSONValue action;    // {type, ...parameters}; may be the null value
    std::string kind;    // "pinned", "contextual" or the takeover's kind
    bool review = false; // asks to be reviewed before it runs
    std::string source;  // who produced the item ("hook", "screen", "saved", ...)
    std::optional<std::string> buttonId;               // the saved button it comes from
    std::optional<std::vector<std::string>> needsKeys; // environment keys it needs

    static std::optional<BarItem> decode(const JSONValue& value);
    static std::optional<BarItem> decode(std::string_view jsonText);
    std::string json() const;   // fields in this order, absent optionals left out
    JSONValue toValue() const;  // the same as a JSON value

    // The action's `type` when it is a string member of an object action, else "".
    std::string actionType() const;
    // The inputs the action declares; never fails (malformed entries are skipped).
    std::vector<ActionInput> inputs() const;

    bool operator==(const BarItem&) const = default;
    size_t hash() const;
};

// The tool a dotted button id belongs to: its first non-empty part ("vercel.deploy" → "vercel");
// empty when none.
std::string toolOfButtonId(std::string_view dotted);

}  // namespace tarvish

template <>
struct std::hash<tarvish::BarItem> {
    size_t operator()(const tarvish::BarItem& v) const { return v.hash(); }
};
template <>
struct std::hash<tarvish::ActionInput> {
    size_t operator()(const tarvish::ActionInput& v) const { return v.hash(); }
};
