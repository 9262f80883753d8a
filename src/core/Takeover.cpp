/*
 * Converts a takeover card between JSON and its fields. Both decode overloads and json rely on the
 * same keys, so a key added to one side has to be added to the other.
 */
#include "core/Takeover.hpp"

#include "core/RecordCodec.hpp"

namespace tarvish {

std::optional<Takeover> Takeover::decode(const JSONValue& value) {
    records::Reader r(value);
    Takeover t;
    t.id = r.text("id");
    t.kind = r.text("kind");
    t.title = r.text("title");
    t.detail = r.text("detail");
    t.question = r.text("question");
    t.cta = r.text("cta");
    t.items = r.recordList<BarItem>("items");
    t.pinned = r.optionalBoolean("pinned");
    if (!r.ok()) return std::nullopt;
    return t;
}

std::optional<Takeover> Takeover::decode(std::string_view jsonText) { return records::decodeText<Takeover>(jsonText); }

std::string Takeover::json() const {
    records::Writer w;
    w.text("id", id);
    w.text("kind", kind);
    w.text("title", title);
    w.text("detail", detail);
    w.text("question", question);
    w.text("cta", cta);
    w.recordList("items", items);
    // An absent flag writes no key, so a card that did not say stays distinct from one that says
    // false.
    if (pinned) w.boolean("pinned", *pinned);
    return w.finish();
}

// Goes through the text form, which keeps json the one place that lists the keys to write.
JSONValue Takeover::toValue() const { return JSONValue::parse(json()).value_or(JSONValue()); }

}  // namespace tarvish
