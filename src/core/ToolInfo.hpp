#pragma once
// ToolInfo is one developer tool of the tool catalogue (a command-line tool such as git, npm or
// docker that the bar offers presets for), as the core script's `tools()` describes it.
// Decoded strictly; identity is `id`. Any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/JSONValue.hpp"

namespace tarvish {

struct ToolInfo {
    std::string id;     // the key of enabled tools, presets and tool status
    std::string name;   // display name
    std::string color;  // colour as text ("#F05032")
    std::string pill;   // the short text of the tool's pill
    std::optional<std::string> blurb;
    std::optional<JSONValue> detect;  // the detection rule; JSON null reads as absent
    // JSON key "requires" (a C++ keyword): what the tool needs, as the script describes it.
    std::vector<JSONValue> requirements;

    static std::optional<ToolInfo> decode(const JSONValue& value);
    static std::optional<ToolInfo> decode(std::string_view jsonText);
    std::string json() const;
    JSONValue toValue() const;

    bool operator==(const ToolInfo&) const = default;
    size_t hash() const;
};

}  // namespace tarvish

template <>
struct std::hash<tarvish::ToolInfo> {
    size_t operator()(const tarvish::ToolInfo& v) const { return v.hash(); }
};
