// The bar's question as the phone shows it: the takeover showing on the computer, or the one held
// back while the user types; offered only when its first item can be acted on from the phone.
#include "phone/Delivery.hpp"
#include "phone/PhoneLink.hpp"

namespace tarvish {

std::optional<JSONValue::Object> PhoneLink::askFields(const BarModel& bar, const std::optional<std::string>& session,
                                                        PhoneContext& context) {
    const std::optional<Takeover>& takeover = bar.takeover ? bar.takeover : bar.heldTakeover;
    if (!takeover || takeover->items.empty()) return std::nullopt;
    const auto& items = takeover->items;
    const Delivery d = Delivery::of(items.front(), takeover->kind, static_cast<int>(items.size()), session, context);
    if (d.macOnly) return std::nullopt;
    JSONValue::Array entries;
    for (size_t i = 0; i < items.size(); ++i)
        entries.push_back(JSONValue::object({{"id", JSONValue(items[i].id)},
                                             {"label", JSONValue(i == 0 ? takeover->cta : items[i].label)},
                                             {"primary", JSONValue(i == 0)}}));
    JSONValue::Object fields{{"question", JSONValue(takeover->question)},
                             {"kind", JSONValue(takeover->kind)},
                             {"takeover", JSONValue(takeover->id)},
                             {"delivery", d.fields(false)},
                             {"items", JSONValue(std::move(entries))}};
    if (d.tap == Delivery::Tap::key)
        fields["key"] = JSONValue::object({{"item", JSONValue(items.front().id)},
                                           {"name", JSONValue(d.keyName.value_or(""))},
                                           {"help", JSONValue(d.keyHelp.value_or(""))}});
    if (d.copy) fields["copy"] = JSONValue(*d.copy);
    return fields;
}

}  // namespace tarvish
