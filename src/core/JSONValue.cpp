/*
 * Converts between JSON text and a tree of values, with nlohmann/json doing the parsing and
 * printing. parse() checks the nesting depth, lets the library read the text and copies the result
 * into JSONValues; json() and pretty() go the other way through toNlohmann. Arrays and objects sit
 * behind shared pointers to const, so copying a value shares them, and with() builds a new object
 * instead of changing one. Failures come back as an empty optional, a null pointer or the text
 * "null", depending on the method.
 */
#include "core/JSONValue.hpp"

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

namespace tarvish {
namespace {

using nlohmann::json;

// Numbers of all three kinds become a double, so integers beyond 2^53 may be rounded:
// 9007199254740993 is read as 9007199254740992.
JSONValue fromNlohmann(const json& j) {
    switch (j.type()) {
        case json::value_t::null: return JSONValue();
        case json::value_t::boolean: return JSONValue(j.get<bool>());
        case json::value_t::number_integer: return JSONValue(static_cast<double>(j.get<std::int64_t>()));
        case json::value_t::number_unsigned: return JSONValue(static_cast<double>(j.get<std::uint64_t>()));
        case json::value_t::number_float: return JSONValue(j.get<double>());
        case json::value_t::string: return JSONValue(j.get<std::string>());
        case json::value_t::array: {
            JSONValue::Array a;
            a.reserve(j.size());
            for (const auto& e : j) a.push_back(fromNlohmann(e));
            return JSONValue(std::move(a));
        }
        case json::value_t::object: {
            JSONValue::Object o;
            for (auto it = j.begin(); it != j.end(); ++it) o.insert_or_assign(it.key(), fromNlohmann(it.value()));
            return JSONValue(std::move(o));
        }
        default: return JSONValue();
    }
}

// Returns false when the value holds something JSON cannot carry (a non-finite number).
bool toNlohmann(const JSONValue& v, json& out) {
    switch (v.kind()) {
        case JSONValue::Kind::null: out = nullptr; return true;
        case JSONValue::Kind::boolean: out = *v.boolean(); return true;
        case JSONValue::Kind::string: out = *v.string(); return true;
        case JSONValue::Kind::number: {
            double d = *v.number();
            // After a false, `out` may be a half-filled array or object and has to be dropped. One
            // infinity deep inside makes json() answer "null" for the whole document.
            if (!std::isfinite(d)) return false;
            // Integral values are written without a fraction, as peers expect ("n":3, not 3.0).
            if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
                // Below 2^53 a whole double fits an int64 with its exact value (-0 is written as
                // 0); 0.5 and 1e300 take the other branch.
                out = static_cast<std::int64_t>(d);
            } else {
                out = d;
            }
            return true;
        }
        case JSONValue::Kind::array: {
            out = json::array();
            for (const auto& e : *v.arrayItems()) {
                json je;
                if (!toNlohmann(e, je)) return false;
                out.push_back(std::move(je));
            }
            return true;
        }
        case JSONValue::Kind::object: {
            out = json::object();
            for (const auto& [k, e] : *v.objectItems()) {
                json je;
                if (!toNlohmann(e, je)) return false;
                out[k] = std::move(je);
            }
            return true;
        }
    }
    return false;
}

void hashCombine(size_t& seed, size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

// Hands out a copy of the member. One holding JSON null comes back as a null value, distinct from
// the empty optional for a missing key or a non-object.
std::optional<JSONValue> JSONValue::operator[](std::string_view key) const {
    const Object* o = objectItems();
    if (!o) return std::nullopt;
    auto it = o->find(key);
    if (it == o->end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> JSONValue::string() const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    return std::nullopt;
}
std::optional<bool> JSONValue::boolean() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}
std::optional<JSONValue::Array> JSONValue::array() const {
    if (auto* a = arrayItems()) return *a;
    return std::nullopt;
}
std::optional<double> JSONValue::number() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    return std::nullopt;
}
// The pointer is valid only while some JSONValue still shares this object, so it must not be kept
// past a temporary.
const JSONValue::Object* JSONValue::objectItems() const {
    if (auto* o = std::get_if<std::shared_ptr<const Object>>(&v_)) return o->get();
    return nullptr;
}
const JSONValue::Array* JSONValue::arrayItems() const {
    if (auto* a = std::get_if<std::shared_ptr<const Array>>(&v_)) return a->get();
    return nullptr;
}

// The fallback also covers a member of another type: on {"n":5}, stringOr("n", "x") gives "x",
// while an empty string that is present is returned as it is.
std::string JSONValue::stringOr(std::string_view key, std::string_view fallback) const {
    if (auto s = stringAt(key)) return *s;
    return std::string(fallback);
}
std::optional<std::string> JSONValue::stringAt(std::string_view key) const {
    if (auto m = (*this)[key]) return m->string();
    return std::nullopt;
}
std::optional<double> JSONValue::numberAt(std::string_view key) const {
    if (auto m = (*this)[key]) return m->number();
    return std::nullopt;
}
std::optional<bool> JSONValue::boolAt(std::string_view key) const {
    if (auto m = (*this)[key]) return m->boolean();
    return std::nullopt;
}

// Starts from an empty object when this value is not one, so on a number or an array the result
// holds just the new member. Only the top level is copied; nested arrays and objects stay shared.
JSONValue JSONValue::with(const std::string& key, JSONValue value) const {
    Object o;
    if (const Object* mine = objectItems()) o = *mine;
    o.insert_or_assign(key, std::move(value));
    return JSONValue(std::move(o));
}

std::string JSONValue::json() const {
    nlohmann::json j;
    if (!toNlohmann(*this, j)) return "null";
    try {
        return j.dump();
    } catch (const nlohmann::json::exception&) {
        return "null";  // invalid UTF-8 inside a string
    }
}

std::string JSONValue::pretty(int indent) const {
    nlohmann::json j;  // nlohmann's object keeps keys sorted
    if (!toNlohmann(*this, j)) return "null";
    try {
        return j.dump(indent);
    } catch (const nlohmann::json::exception&) {
        return "null";
    }
}

namespace {
// Deeper documents are refused rather than risk the stack in the recursive steps that follow
// parsing (conversion, equality, hashing, writing).
constexpr int maxDepth = 512;

// Counts brackets outside strings without checking that they pair up, which is left to the parser:
// 512 nested opening brackets pass, 513 do not, and brackets inside quotes count for nothing. The
// escape flag skips the character after a backslash, so an escaped quote does not end the string.
bool nestingWithinLimit(std::string_view text) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}
}  // namespace

std::optional<JSONValue> JSONValue::parse(std::string_view text) {
    if (!nestingWithinLimit(text)) return std::nullopt;
    // The last argument turns parse exceptions off: malformed text yields a discarded value,
    // tested next.
    auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return fromNlohmann(j);
}

bool JSONValue::operator==(const JSONValue& other) const {
    // Once the kinds match, the std::get calls below can name the type without throwing.
    if (kind() != other.kind()) return false;
    switch (kind()) {
        case Kind::null: return true;
        case Kind::string: return std::get<std::string>(v_) == std::get<std::string>(other.v_);
        // -0 equals 0 here, and NaN equals nothing, itself included.
        case Kind::number: return std::get<double>(v_) == std::get<double>(other.v_);
        case Kind::boolean: return std::get<bool>(v_) == std::get<bool>(other.v_);
        case Kind::object: return *objectItems() == *other.objectItems();
        case Kind::array: return *arrayItems() == *other.arrayItems();
    }
    return false;
}

// Has to agree with operator==: equal values must hash alike, which is why zeros and object
// members get special treatment below.
size_t JSONValue::hash() const {
    size_t seed = static_cast<size_t>(kind());
    switch (kind()) {
        case Kind::null: break;
        case Kind::string: hashCombine(seed, std::hash<std::string>{}(std::get<std::string>(v_))); break;
        case Kind::number: {
            double d = std::get<double>(v_);
            if (d == 0) d = 0;  // -0 hashes as 0
            hashCombine(seed, std::hash<double>{}(d));
            break;
        }
        case Kind::boolean: hashCombine(seed, std::get<bool>(v_) ? 1 : 2); break;
        case Kind::object: {
            size_t members = 0;  // order-independent sum of member hashes
            for (const auto& [k, e] : *objectItems()) {
                size_t h = std::hash<std::string>{}(k);
                // Mixing the value into its own key's hash ties the two together; summed apart,
                // {"a":1,"b":2} and {"a":2,"b":1} would give the same total.
                hashCombine(h, e.hash());
                members += h;
            }
            hashCombine(seed, members);
            break;
        }
        case Kind::array:
            hashCombine(seed, arrayItems()->size());
            for (const auto& e : *arrayItems()) hashCombine(seed, e.hash());
            break;
    }
    return seed;
}

}  // namespace tarvish
