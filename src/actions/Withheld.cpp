/*
 * Replaces a value with the mask in plain text and, by recursing through arrays and objects, in
 * the strings of a JSON tree.
 */
#include "actions/Withheld.hpp"

namespace tarvish::Withheld {

std::string from(std::string text, const std::string& value) {
    if (value.empty()) return text;
    const std::string shown = mask;
    // Positions are in bytes, and the mask takes nine in UTF-8: for "ab" in "xabab" the first
    // match is at 1 and the search resumes at 10.
    for (size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + shown.size()))
        text.replace(at, value.size(), shown);
    return text;
}

JSONValue from(const JSONValue& v, const std::string& value) {
    if (value.empty()) return v;
    if (auto text = v.string()) return JSONValue(from(*text, value));
    if (const auto* items = v.arrayItems()) {
        JSONValue::Array out;
        for (const auto& item : *items) out.push_back(from(item, value));
        return JSONValue(std::move(out));
    }
    if (const auto* members = v.objectItems()) {
        JSONValue::Object out;
        for (const auto& [key, member] : *members) out.emplace(key, from(member, value));
        return JSONValue(std::move(out));
    }
    // Numbers, booleans and null pass through unchanged.
    return v;
}

}  // namespace tarvish::Withheld
