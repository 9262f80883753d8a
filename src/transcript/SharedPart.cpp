/*
 * Turns a SharedPart into a JSON object and back. Both directions use the same key names, so a key
 * renamed in one has to be renamed in the other or stored values are lost. Reading is all or
 * nothing: one bad field rejects the whole object, while unknown keys are ignored.
 */
#include "transcript/SharedPart.hpp"

#include <cmath>

namespace tarvish {

namespace {

constexpr double integerLimit = 9007199254740992.0;  // every integer up to here is exact in JSON

// 3.0 passes as 3, while 2.5, NaN and anything beyond 2^53 in either direction give none. The
// range test also keeps the cast to long long defined.
std::optional<long long> integer(const JSONValue& v) {
    auto n = v.number();
    if (!n || !std::isfinite(*n) || *n != std::floor(*n) || std::fabs(*n) > integerLimit) return std::nullopt;
    return static_cast<long long>(*n);
}

}  // namespace

JSONValue SharedPart::json() const {
    JSONValue::Object o{{"id", id}, {"by", by}, {"to", to}, {"text", text}, {"at", at}, {"turn", turn}};
    if (path) o["path"] = *path;
    if (from) o["from"] = *from;
    if (to_line) o["to_line"] = *to_line;
    if (note) o["note"] = *note;
    if (cut) o["cut"] = *cut;
    if (kind) o["kind"] = *kind;
    if (title) o["title"] = *title;
    if (group) o["group"] = *group;
    return JSONValue(std::move(o));
}

std::optional<SharedPart> SharedPart::from_json(const JSONValue& object) {
    if (!object.isObject()) return std::nullopt;
    SharedPart p;
    bool fine = true;
    auto required = [&](std::string_view key, std::string& out) {
        auto s = object.stringAt(key);
        if (!s) fine = false;
        else out = *s;
    };
    // A JSON null counts as absent, whereas a value of another type clears `fine`.
    auto optionalText = [&](std::string_view key, std::optional<std::string>& out) {
        auto v = object[key];
        if (!v || v->isNull()) return;
        if (auto s = v->string()) out = *s;
        else fine = false;
    };
    auto optionalInteger = [&](std::string_view key, std::optional<long long>& out) {
        auto v = object[key];
        if (!v || v->isNull()) return;
        if (auto n = integer(*v)) out = *n;
        else fine = false;
    };
    required("id", p.id);
    required("by", p.by);
    required("to", p.to);
    required("text", p.text);
    optionalText("path", p.path);
    optionalText("note", p.note);
    optionalText("kind", p.kind);
    optionalText("title", p.title);
    optionalText("group", p.group);
    optionalInteger("from", p.from);
    optionalInteger("to_line", p.to_line);
    optionalInteger("cut", p.cut);
    auto at = object.numberAt("at");
    if (!at || !std::isfinite(*at)) return std::nullopt;
    p.at = *at;
    auto turnValue = object["turn"];
    auto turn = turnValue ? integer(*turnValue) : std::nullopt;
    // The range is tested before the cast, since a turn of 3000000000 is an exact integer here but
    // does not fit an int.
    if (!turn || *turn < INT32_MIN || *turn > INT32_MAX) return std::nullopt;
    p.turn = static_cast<int>(*turn);
    if (!fine) return std::nullopt;
    return p;
}

}  // namespace tarvish
