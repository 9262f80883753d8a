/*
 * Reads a session's whole bar from the script's JSON and writes it back, leaving the items and
 * takeover cards inside to their own codecs. One reader gathers the outcome of the reads, so
 * decode yields a complete bar or nothing.
 */
#include "core/BarModel.hpp"

#include "core/RecordCodec.hpp"

namespace tarvish {

// Built on the first call and kept until exit, so callers may hold on to the reference.
const BarModel& BarModel::empty() {
    static const BarModel none;
    return none;
}

std::optional<BarModel> BarModel::decode(const JSONValue& value) {
    records::Reader r(value);
    BarModel bar;
    bar.sessionId = r.optionalText("sessionId");
    bar.claudeSessionId = r.optionalText("claudeSessionId");
    bar.claudeActive = r.boolean("claudeActive");
    bar.pinned = r.recordList<BarItem>("pinned");
    bar.contextual = r.recordList<BarItem>("contextual");
    bar.takeover = r.optionalRecord<Takeover>("takeover");
    bar.heldTakeovers = r.integer("heldTakeovers");
    bar.heldTakeover = r.optionalRecord<Takeover>("heldTakeover");
    if (!r.ok()) return std::nullopt;
    return bar;
}

std::optional<BarModel> BarModel::decode(std::string_view jsonText) { return records::decodeText<BarModel>(jsonText); }

std::string BarModel::json() const {
    records::Writer w;
    if (sessionId) w.text("sessionId", *sessionId);
    if (claudeSessionId) w.text("claudeSessionId", *claudeSessionId);
    w.boolean("claudeActive", claudeActive);
    w.recordList("pinned", pinned);
    w.recordList("contextual", contextual);
    // The card's json() is already encoded text, hence raw; an absent card leaves no member
    // behind.
    if (takeover) w.raw("takeover", takeover->json());
    w.integer("heldTakeovers", heldTakeovers);
    if (heldTakeover) w.raw("heldTakeover", heldTakeover->json());
    return w.finish();
}

JSONValue BarModel::toValue() const { return JSONValue::parse(json()).value_or(JSONValue()); }

}  // namespace tarvish
