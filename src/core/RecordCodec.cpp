/*
 * Reads typed members out of a JSON object and writes such objects as text. The Reader methods
 * look a member up with find() and, on a mismatch, call fail(), which clears ok_ and hands back an
 * empty value. As an empty result can also be valid data, only ok() tells the two apart. Writer's
 * methods turn their value into JSON text and append it through raw(), in call order.
 */
#include "core/RecordCodec.hpp"

#include <glib.h>

#include <cmath>

namespace tarvish::records {

// Null means missing; a member holding JSON null gives a pointer to it, which lets value() accept
// null where text() fails. The Reader keeps a bare pointer to the object, so the object must
// outlive it.
const JSONValue* Reader::find(std::string_view key) const {
    if (!object_) return nullptr;
    auto it = object_->find(key);
    return it == object_->end() ? nullptr : &it->second;
}

std::string Reader::text(std::string_view key) {
    const JSONValue* member = find(key);
    if (auto s = member ? member->string() : std::nullopt) return *s;
    return fail(std::string());
}

std::optional<std::string> Reader::optionalText(std::string_view key) {
    const JSONValue* member = find(key);
    if (!member || member->isNull()) return std::nullopt;
    if (auto s = member->string()) return s;
    return fail(std::optional<std::string>());
}

bool Reader::boolean(std::string_view key) {
    const JSONValue* member = find(key);
    if (auto b = member ? member->boolean() : std::nullopt) return *b;
    return fail(false);
}

std::optional<bool> Reader::optionalBoolean(std::string_view key) {
    const JSONValue* member = find(key);
    if (!member || member->isNull()) return std::nullopt;
    if (auto b = member->boolean()) return b;
    return fail(std::optional<bool>());
}

long long Reader::integer(std::string_view key) {
    const JSONValue* member = find(key);
    auto n = member ? member->number() : std::nullopt;
    // A fraction, or a number beyond what a double holds exactly, is not an integer.
    if (!n || !std::isfinite(*n) || *n != std::floor(*n) || std::fabs(*n) > 9007199254740992.0) return fail(0LL);
    // The checks above keep this cast in range: 3.0 gives 3, while 3.5 and 1e300 have already
    // failed.
    return static_cast<long long>(*n);
}

double Reader::number(std::string_view key) {
    const JSONValue* member = find(key);
    if (auto n = member ? member->number() : std::nullopt) return *n;
    return fail(0.0);
}

std::vector<double> Reader::numberList(std::string_view key) {
    const JSONValue* member = find(key);
    if (!member || !member->isArray()) return fail(std::vector<double>());
    std::vector<double> out;
    for (const auto& element : *member->arrayItems()) {
        auto n = element.number();
        // One wrong element fails the whole list, so a partial one is not returned.
        if (!n) return fail(std::vector<double>());
        out.push_back(*n);
    }
    return out;
}

JSONValue Reader::value(std::string_view key) {
    const JSONValue* member = find(key);
    if (!member) return fail(JSONValue());
    return *member;
}

// Leaves ok_ alone, since a value of any type will do.
std::optional<JSONValue> Reader::optionalValue(std::string_view key) {
    const JSONValue* member = find(key);
    if (!member || member->isNull()) return std::nullopt;
    return *member;
}

std::vector<JSONValue> Reader::valueList(std::string_view key) {
    const JSONValue* member = find(key);
    if (!member || !member->isArray()) return fail(std::vector<JSONValue>());
    return *member->arrayItems();
}

std::optional<std::vector<std::string>> Reader::optionalTextList(std::string_view key) {
    const JSONValue* member = find(key);
    if (!member || member->isNull()) return std::nullopt;
    if (!member->isArray()) return fail(std::optional<std::vector<std::string>>());
    std::vector<std::string> out;
    for (const auto& element : *member->arrayItems()) {
        auto s = element.string();
        if (!s) return fail(std::optional<std::vector<std::string>>());
        out.push_back(std::move(*s));
    }
    return out;
}

// `out_` starts as "{", so a length above 1 means a member is already there and a comma is due.
// The key is quoted and escaped, but `json` goes in unchecked and must be one complete JSON value.
void Writer::raw(std::string_view key, const std::string& json) {
    if (out_.size() > 1) out_ += ',';
    out_ += JSONValue(key).json();
    out_ += ':';
    out_ += json;
}

void Writer::text(std::string_view key, const std::string& value) {
    // Texts from a terminal may hold broken UTF-8; repair them instead of losing the record.
    if (g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
        raw(key, JSONValue(value).json());
        return;
    }
    // Invalid bytes become U+FFFD in a new string, which has to be freed here. Unrepaired, the
    // text would be written as null, which Reader::text() refuses.
    char* valid = g_utf8_make_valid(value.data(), static_cast<gssize>(value.size()));
    raw(key, JSONValue(std::string(valid)).json());
    g_free(valid);
}
void Writer::boolean(std::string_view key, bool value) { raw(key, value ? "true" : "false"); }
// Does not pass through a double, so digits beyond 2^53 are written exactly.
void Writer::integer(std::string_view key, long long value) { raw(key, std::to_string(value)); }
void Writer::number(std::string_view key, double value) { raw(key, JSONValue(value).json()); }
// A single NaN or infinity turns the whole list into null, since json() writes a value entirely or
// not at all.
void Writer::numberList(std::string_view key, const std::vector<double>& values) {
    JSONValue::Array list(values.begin(), values.end());
    raw(key, JSONValue(std::move(list)).json());
}
void Writer::value(std::string_view key, const JSONValue& value) { raw(key, value.json()); }

}  // namespace tarvish::records
