/*
 * Converts a catalogue tool between JSON and its fields, and hashes it from the same fields that
 * equality compares. A new field therefore needs a place in decode, json and hash.
 */
#include "core/ToolInfo.hpp"

#include <functional>

#include "core/RecordCodec.hpp"

namespace tarvish {

std::optional<ToolInfo> ToolInfo::decode(const JSONValue& value) {
    records::Reader r(value);
    ToolInfo tool;
    tool.id = r.text("id");
    tool.name = r.text("name");
    tool.color = r.text("color");
    tool.pill = r.text("pill");
    tool.blurb = r.optionalText("blurb");
    tool.detect = r.optionalValue("detect");
    tool.requirements = r.valueList("requires");
    // Checked once after the last read, so a failed field rejects the whole tool instead of giving
    // a partly filled one.
    if (!r.ok()) return std::nullopt;
    return tool;
}

std::optional<ToolInfo> ToolInfo::decode(std::string_view jsonText) { return records::decodeText<ToolInfo>(jsonText); }

std::string ToolInfo::json() const {
    records::Writer w;
    w.text("id", id);
    w.text("name", name);
    w.text("color", color);
    w.text("pill", pill);
    if (blurb) w.text("blurb", *blurb);
    if (detect) w.value("detect", *detect);
    w.value("requires", JSONValue(JSONValue::Array(requirements)));
    return w.finish();
}

JSONValue ToolInfo::toValue() const { return JSONValue::parse(json()).value_or(JSONValue()); }

size_t ToolInfo::hash() const {
    size_t seed = 0;
    // The shifts of the running seed make order count, so swapping name and pill normally changes
    // the hash.
    auto combine = [&seed](size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    std::hash<std::string> hs;
    for (const auto* s : {&id, &name, &color, &pill}) combine(hs(*s));
    // Absent optionals mix in a fixed number, so two equal tools without a blurb hash alike.
    combine(blurb ? hs(*blurb) : 1);
    combine(detect ? detect->hash() : 2);
    for (const auto& r : requirements) combine(r.hash());
    return seed;
}

}  // namespace tarvish
