/*
 * Turns room members, asked answers and shared parts into plain value structs holding finished
 * text and colours. Guest supplies names and colours, RoomStore the membership and writing state,
 * and the core script words the share lines. The sheet is assembled from the same helpers that are
 * offered for a single share line.
 */
#include "room/RoomLook.hpp"

#include "core/CoreEngine.hpp"
#include "guests/Guest.hpp"
#include "platform/Text.hpp"
#include "room/RoomStore.hpp"

namespace tarvish::RoomLook {

namespace {

std::string script(CoreEngine& engine, std::string_view name, const std::string& arg) {
    std::string text = engine.string(name, {arg});
    // The word "undefined" counts as no answer, so it never shows up in a label or headline.
    return text == "undefined" ? std::string() : text;
}

std::string dotOf(const std::string& guest) {
    // The lookup goes by provider, not by guest; a provider without info gets unknownDot.
    auto info = Guest::info(Guest::provider(guest));
    return info ? info->dot : unknownDot;
}

Chip chipFor(const AskedAnswer& answer) {
    const auto colours = Guest::colours(answer.who);
    Chip c;
    c.dot = dotOf(answer.who);
    c.fill = colours.fill;
    c.label = colours.label;
    c.chip = colours.chip;
    return c;
}

}  // namespace

std::vector<Member> members(const std::string& chatKey) {
    std::vector<Member> out;
    if (chatKey.empty()) return out;
    auto& rooms = RoomStore::shared();
    for (const auto& id : rooms.room(chatKey))
        out.push_back({id, Guest::fullName(id), dotOf(id), rooms.isWriting(chatKey, id), Guest::name(id) + " leaves the chat"});
    return out;
}

Chip hand(const AskedAnswer& answer) {
    Chip c = chipFor(answer);
    const std::string name = Guest::name(answer.who);
    c.lead = "\u270B " + name + " wants to add: ";
    c.text = answer.handLine.value_or("");
    c.buttons = {"Speak"};
    c.tip = name + " says what it had in mind";
    return c;
}

Chip leave(const AskedAnswer& answer) {
    Chip c = chipFor(answer);
    c.lead = Guest::name(answer.who) + ": ";
    c.text = "anything else, or shall I head out?";
    c.buttons = {"Stay", "Let go"};
    return c;
}

size_t lineCount(const std::string& text) {
    // Starting at 1 makes an empty text one line and "a\nb\n" three: two line feeds, plus the
    // empty piece after the last.
    size_t n = 1;
    for (char ch : text) n += ch == '\n';
    return n;
}

std::optional<std::string> lineNote(const std::vector<SharedPart>& parts) {
    if (parts.size() != 1 || !parts.front().note || parts.front().note->empty()) return std::nullopt;
    return parts.front().note;
}

std::optional<std::string> lineTip(const std::vector<SharedPart>& parts) {
    if (parts.empty()) return std::nullopt;
    return std::string("Show what was shared");
}

std::string partLabel(const SharedPart& part, CoreEngine& engine) {
    std::string json = part.json().json();
    if (json.empty() || json == "null") json = "{}";
    const size_t n = lineCount(part.text);
    return script(engine, "shareLabel", json) + " \u00B7 " + std::to_string(n) + " line" + (n == 1 ? "" : "s");
}

std::string groupLine(const std::vector<SharedPart>& parts, CoreEngine& engine) {
    JSONValue::Array list;
    for (const auto& p : parts) list.push_back(p.json());
    std::string json = JSONValue(std::move(list)).json();
    // The script gets an empty array rather than null or an empty argument.
    if (json.empty() || json == "null") json = "[]";
    return script(engine, "shareGroupLine", json);
}

Sheet sheet(const std::vector<SharedPart>& parts, CoreEngine& engine) {
    Sheet s;
    s.headline = groupLine(parts, engine);
    s.note = lineNote(parts);
    for (const auto& p : parts) {
        Block b;
        // A lone part without a path stays unlabelled; of two parts, both get a label.
        if (parts.size() > 1 || p.path) b.label = partLabel(p, engine);
        b.text = p.text;
        // The marker goes into the block's copy only, so the label's line count, taken from
        // p.text, does not include it.
        if (p.cut) b.text += "\n(cut at line " + std::to_string(*p.cut) + ")";
        s.blocks.push_back(std::move(b));
    }
    return s;
}

}  // namespace tarvish::RoomLook
