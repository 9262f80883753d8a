#include "platform/JSONValue.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>

namespace tarvish {

// Lets the writer read a string member in place instead of copying it out through string().
struct JSONValueAccess {
    static const std::string& text(const JSONValue& v) { return std::get<std::string>(v.v_); }
};

namespace {

using nlohmann::json;

// Deeper documents are refused rather than risk the stack in the recursive steps that follow
// parsing (equality, hashing, writing).
constexpr int maxDepth = 512;

// Builds a JSONValue straight from nlohmann's parser events, with no nlohmann DOM in between:
// parsing is the hot path (every transcript line and hook request), and a second tree would cost
// as much again as the parse itself.
class Builder {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    bool null() { return add(JSONValue()); }
    bool boolean(bool b) { return add(JSONValue(b)); }
    bool number_integer(number_integer_t n) { return add(JSONValue(static_cast<double>(n))); }
    bool number_unsigned(number_unsigned_t n) { return add(JSONValue(static_cast<double>(n))); }
    bool number_float(number_float_t d, const string_t&) { return add(JSONValue(d)); }
    // The parser hands over its token buffer and clears it afterwards, so the text can be moved.
    bool string(string_t& s) { return add(JSONValue(std::move(s))); }
    bool binary(binary_t&) { return false; }  // not produced by JSON text

    bool start_object(std::size_t) {
        if (frames_.size() >= static_cast<size_t>(maxDepth)) return false;
        frames_.emplace_back(true);
        return true;
    }
    bool key(string_t& k) {
        frames_.back().key = std::move(k);
        return true;
    }
    bool end_object() {
        JSONValue done(std::move(frames_.back().object));
        frames_.pop_back();
        return add(std::move(done));
    }
    bool start_array(std::size_t) {
        if (frames_.size() >= static_cast<size_t>(maxDepth)) return false;
        frames_.emplace_back(false);
        return true;
    }
    bool end_array() {
        JSONValue done(std::move(frames_.back().array));
        frames_.pop_back();
        return add(std::move(done));
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::optional<JSONValue> result() { return std::move(result_); }

private:
    struct Frame {
        explicit Frame(bool isObject) : isObject(isObject) {}
        bool isObject;
        JSONValue::Object object;
        JSONValue::Array array;
        std::string key;
    };

    bool add(JSONValue v) {
        if (frames_.empty()) {
            result_ = std::move(v);
            return true;
        }
        Frame& f = frames_.back();
        if (f.isObject) {
            // A repeated key keeps the last value, as nlohmann's own reader does.
            f.object.insert_or_assign(std::move(f.key), std::move(v));
        } else {
            f.array.push_back(std::move(v));
        }
        return true;
    }

    std::vector<Frame> frames_;
    std::optional<JSONValue> result_;
};

// Returns false when the value holds something JSON cannot carry (a non-finite number).
bool toNlohmann(const JSONValue& v, json& out) {
    switch (v.kind()) {
        case JSONValue::Kind::null: out = nullptr; return true;
        case JSONValue::Kind::boolean: out = *v.boolean(); return true;
        case JSONValue::Kind::string: out = *v.string(); return true;
        case JSONValue::Kind::number: {
            double d = *v.number();
            if (!std::isfinite(d)) return false;
            // Integral values are written without a fraction, as peers expect ("n":3, not 3.0).
            if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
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

// Writes compact JSON text directly, byte for byte what nlohmann's dump() writes for the same
// value (keys in byte order, integral numbers without a fraction, control characters as \u00xx,
// other text as it is), without first building an nlohmann tree. False when the value cannot be
// written: a non-finite number, or a string that is not valid UTF-8.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    bool value(const JSONValue& v) {
        switch (v.kind()) {
            case JSONValue::Kind::null: out_ += "null"; return true;
            case JSONValue::Kind::boolean: out_ += *v.boolean() ? "true" : "false"; return true;
            case JSONValue::Kind::number: return number(*v.number());
            case JSONValue::Kind::string: return string(JSONValueAccess::text(v));
            case JSONValue::Kind::array: {
                out_ += '[';
                bool first = true;
                for (const auto& e : *v.arrayItems()) {
                    if (!first) out_ += ',';
                    first = false;
                    if (!value(e)) return false;
                }
                out_ += ']';
                return true;
            }
            case JSONValue::Kind::object: {
                out_ += '{';
                bool first = true;
                for (const auto& [k, e] : *v.objectItems()) {
                    if (!first) out_ += ',';
                    first = false;
                    if (!string(k)) return false;
                    out_ += ':';
                    if (!value(e)) return false;
                }
                out_ += '}';
                return true;
            }
        }
        return false;
    }

private:
    bool number(double d) {
        if (!std::isfinite(d)) return false;
        // Integral values are written without a fraction, as peers expect ("n":3, not 3.0).
        if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(d));
            out_.append(buf, r.ptr);
            return true;
        }
        // Fractions are rare in what we write; nlohmann's shortest round-trip form keeps the
        // text identical to what it always was.
        out_ += nlohmann::json(d).dump();
        return true;
    }

    bool string(std::string_view s) {
        out_ += '"';
        const size_t n = s.size();
        size_t i = 0;
        size_t run = 0;  // start of the bytes not yet copied
        while (i < n) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                ++i;
                continue;
            }
            if (c >= 0x80) {
                size_t len = utf8Length(s, i);
                if (len == 0) return false;
                i += len;
                continue;
            }
            out_.append(s.data() + run, i - run);
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\b': out_ += "\\b"; break;
                case '\t': out_ += "\\t"; break;
                case '\n': out_ += "\\n"; break;
                case '\f': out_ += "\\f"; break;
                case '\r': out_ += "\\r"; break;
                default: {
                    static const char hex[] = "0123456789abcdef";
                    char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                    out_.append(esc, 6);
                }
            }
            run = ++i;
        }
        out_.append(s.data() + run, n - run);
        out_ += '"';
        return true;
    }

    // The length of the well-formed UTF-8 sequence at s[i] (a lead byte >= 0x80), 0 when it is
    // not one: no overlong forms, no surrogates, nothing above U+10FFFF.
    static size_t utf8Length(std::string_view s, size_t i) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
        auto cont = [](unsigned b) { return (b & 0xC0) == 0x80; };
        if (b0 >= 0xC2 && b0 <= 0xDF) return cont(at(1)) ? 2 : 0;
        if (b0 >= 0xE0 && b0 <= 0xEF) {
            unsigned b1 = at(1);
            unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
            return (b1 >= lo && b1 <= hi && cont(at(2))) ? 3 : 0;
        }
        if (b0 >= 0xF0 && b0 <= 0xF4) {
            unsigned b1 = at(1);
            unsigned lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
            return (b1 >= lo && b1 <= hi && cont(at(2)) && cont(at(3))) ? 4 : 0;
        }
        return 0;
    }

    std::string& out_;
};

void hashCombine(size_t& seed, size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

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
const JSONValue::Object* JSONValue::objectItems() const {
    if (auto* o = std::get_if<std::shared_ptr<const Object>>(&v_)) return o->get();
    return nullptr;
}
const JSONValue::Array* JSONValue::arrayItems() const {
    if (auto* a = std::get_if<std::shared_ptr<const Array>>(&v_)) return a->get();
    return nullptr;
}

std::vector<std::string> JSONValue::texts(const std::optional<JSONValue>& value) {
    std::vector<std::string> out;
    const Array* items = value ? value->arrayItems() : nullptr;
    if (!items) return out;
    for (const auto& item : *items)
        if (const auto* s = item.stringItem()) out.push_back(*s);
    return out;
}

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

JSONValue JSONValue::with(const std::string& key, JSONValue value) const {
    Object o;
    if (const Object* mine = objectItems()) o = *mine;
    o.insert_or_assign(key, std::move(value));
    return JSONValue(std::move(o));
}

std::string JSONValue::json() const {
    std::string out;
    Writer writer(out);
    if (!writer.value(*this)) return "null";
    return out;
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

std::optional<JSONValue> JSONValue::parse(std::string_view text) {
    Builder builder;
    try {
        if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return builder.result();
}

bool JSONValue::operator==(const JSONValue& other) const {
    if (kind() != other.kind()) return false;
    switch (kind()) {
        case Kind::null: return true;
        case Kind::string: return std::get<std::string>(v_) == std::get<std::string>(other.v_);
        case Kind::number: return std::get<double>(v_) == std::get<double>(other.v_);
        case Kind::boolean: return std::get<bool>(v_) == std::get<bool>(other.v_);
        case Kind::object: return *objectItems() == *other.objectItems();
        case Kind::array: return *arrayItems() == *other.arrayItems();
    }
    return false;
}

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
