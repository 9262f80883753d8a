#pragma once
// Takeover is a card that takes the bar over (a permission prompt on screen, Claude's offer, a
// missing key): its own buttons replace the bar's until it is answered or dismissed. A plain
// value decoded strictly from the core script's JSON. Any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/BarItem.hpp"

namespace tarvish {

struct Takeover {
    std::string id;        // dismissing uses it
    std::string kind;      // "permission", "answer", "denied", "env", "suggestion", "preview", ...
    std::string title;
    std::string detail;
    std::string question;
    std::string cta;       // the call to action's label
    std::vector<BarItem> items;
    std::optional<bool> pinned;  // stays until dismissed; absent when the script does not say

    static std::optional<Takeover> decode(const JSONValue& value);
    static std::optional<Takeover> decode(std::string_view jsonText);
    std::string json() const;
    JSONValue toValue() const;

    bool operator==(const Takeover&) const = default;
};

}  // namespace tarvish
