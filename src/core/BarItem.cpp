/*
 * Carries a bar button between the script's JSON and a plain value: decode gives nothing if the
 * reader reports a problem, json writes the members back, and toValue goes through that text. The
 * action stays raw JSON, so actionType and inputs pick it apart when asked and tolerate odd
 * shapes. The hashes cover the same fields the defaulted equality compares, so equal items hash
 * alike.
 */
#include "core/BarItem.hpp"

#include <functional>

#include "core/RecordCodec.hpp"

namespace tarvish {
namespace {

// The seed's own shifted bits take part, so order counts: swapping a name and a label normally
// gives another hash.
void combine(size_t& seed, size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

size_t ActionInput::hash() const {
    size_t seed = 0;
    std::hash<std::string> hs;
    combine(seed, hs(name));
    combine(seed, hs(label));
    combine(seed, hs(placeholder));
    combine(seed, multiline ? 1 : 2);
    combine(seed, optional ? 3 : 4);
    return seed;
}

std::optional<BarItem> BarItem::decode(const JSONValue& value) {
    records::Reader r(value);
    BarItem item;
    item.id = r.text("id");
    item.key = r.text("key");
    item.label = r.text("label");
    item.icon = r.text("icon");
    item.target = r.text("target");
    item.action = r.value("action");
    item.kind = r.text("kind");
    item.review = r.boolean("review");
    item.source = r.text("source");
    item.buttonId = r.optionalText("buttonId");
    item.needsKeys = r.optionalTextList("needsKeys");
    // Checked once after the reads, so a half-filled item never leaves here.
    if (!r.ok()) return std::nullopt;
    return item;
}

std::optional<BarItem> BarItem::decode(std::string_view jsonText) { return records::decodeText<BarItem>(jsonText); }

std::string BarItem::json() const {
    records::Writer w;
    w.text("id", id);
    w.text("key", key);
    w.text("label", label);
    w.text("icon", icon);
    w.text("target", target);
    w.value("action", action);
    w.text("kind", kind);
    w.boolean("review", review);
    w.text("source", source);
    if (buttonId) w.text("buttonId", *buttonId);
    if (needsKeys) {
        JSONValue::Array names(needsKeys->begin(), needsKeys->end());
        w.value("needsKeys", JSONValue(std::move(names)));
    }
    return w.finish();
}

JSONValue BarItem::toValue() const { return JSONValue::parse(json()).value_or(JSONValue()); }

std::string BarItem::actionType() const {
    auto type = action["type"];
    if (!type) return "";
    return type->string().value_or("");
}

std::vector<ActionInput> BarItem::inputs() const {
    std::vector<ActionInput> out;
    auto list = action["inputs"];
    if (!list || !list->isArray()) return out;
    for (const auto& element : *list->arrayItems()) {
        auto name = element.stringAt("name");
        if (!element.isObject() || !name) continue;
        ActionInput input;
        input.name = *name;
        // An entry with just the name "env" gets the label "env", an empty placeholder and both
        // flags false.
        input.label = element.stringAt("label").value_or(*name);
        input.placeholder = element.stringAt("placeholder").value_or("");
        input.multiline = element.boolAt("multiline").value_or(false);
        input.optional = element.boolAt("optional").value_or(false);
        out.push_back(std::move(input));
    }
    return out;
}

size_t BarItem::hash() const {
    size_t seed = 0;
    std::hash<std::string> hs;
    for (const auto* s : {&id, &key, &label, &icon, &target}) combine(seed, hs(*s));
    combine(seed, action.hash());
    combine(seed, hs(kind));
    combine(seed, review ? 1 : 2);
    combine(seed, hs(source));
    combine(seed, buttonId ? hs(*buttonId) : 5);
    // An absent list mixes in 6 and an empty one mixes in nothing, as equality tells the two
    // apart.
    if (needsKeys) {
        for (const auto& k : *needsKeys) combine(seed, hs(k));
    } else {
        combine(seed, 6);
    }
    return seed;
}

// Steps over empty parts: in ".vercel.deploy" the first dot is at 0, so start moves to 1 and the
// characters from 1 up to the dot at 7 are returned. For "" or "." start passes the size and the
// result is empty.
std::string toolOfButtonId(std::string_view dotted) {
    size_t start = 0;
    while (start <= dotted.size()) {
        size_t end = dotted.find('.', start);
        if (end == std::string_view::npos) end = dotted.size();
        if (end > start) return std::string(dotted.substr(start, end - start));
        start = end + 1;
    }
    return std::string();
}

}  // namespace tarvish
