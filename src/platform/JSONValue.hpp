#pragma once
// JSONValue is the one dynamic JSON value: everything that crosses between the native side and
// the core script, the hook socket, the stored configuration and the phone travels as one.
// An immutable-by-convention value with six cases; integers are held as doubles. Absence is an
// std::optional at the use site, distinct from the null case. Only this file and its .cpp
// include nlohmann.
#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarvish {

class JSONValue {
public:
    // The order is the case index used by hashing.
    enum class Kind { string = 0, number = 1, boolean = 2, object = 3, array = 4, null = 5 };
    using Object = std::map<std::string, JSONValue, std::less<>>;
    using Array = std::vector<JSONValue>;

    JSONValue() : v_(nullptr) {}
    JSONValue(std::nullptr_t) : v_(nullptr) {}
    JSONValue(std::string s) : v_(std::move(s)) {}
    JSONValue(std::string_view s) : v_(std::string(s)) {}
    JSONValue(const char* s) : v_(std::string(s)) {}
    JSONValue(double d) : v_(d) {}
    JSONValue(int i) : v_(static_cast<double>(i)) {}
    JSONValue(long i) : v_(static_cast<double>(i)) {}
    JSONValue(long long i) : v_(static_cast<double>(i)) {}
    JSONValue(unsigned i) : v_(static_cast<double>(i)) {}
    JSONValue(unsigned long i) : v_(static_cast<double>(i)) {}
    JSONValue(bool b) : v_(b) {}
    JSONValue(Object o) : v_(std::make_shared<const Object>(std::move(o))) {}
    JSONValue(Array a) : v_(std::make_shared<const Array>(std::move(a))) {}

    // Builders: JSONValue::object({{"kind", "ping"}, {"n", 3}}), JSONValue::array({1, "a"}).
    static JSONValue object(std::initializer_list<std::pair<const std::string, JSONValue>> members = {}) {
        return JSONValue(Object(members));
    }
    static JSONValue array(std::initializer_list<JSONValue> items) { return JSONValue(Array(items)); }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    bool isObject() const { return kind() == Kind::object; }
    bool isArray() const { return kind() == Kind::array; }
    bool isNumber() const { return kind() == Kind::number; }

    // Member of an object; none for a missing key and for every other case.
    std::optional<JSONValue> operator[](std::string_view key) const;
    // Payload getters: none for any other case (no conversions between cases).
    std::optional<std::string> string() const;
    std::optional<bool> boolean() const;
    std::optional<Array> array() const;
    std::optional<double> number() const;
    const Object* objectItems() const;
    const Array* arrayItems() const;
    // The text in place, without a copy; null for every other case. Lives as long as the value.
    const std::string* stringItem() const { return std::get_if<std::string>(&v_); }
    // The text items of an array in order, other items skipped; none for a missing value or any
    // other case.
    static std::vector<std::string> texts(const std::optional<JSONValue>& value);

    // Convenience for readers: the member's text, or the fallback.
    std::string stringOr(std::string_view key, std::string_view fallback = "") const;
    std::optional<std::string> stringAt(std::string_view key) const;
    std::optional<double> numberAt(std::string_view key) const;
    std::optional<bool> boolAt(std::string_view key) const;

    // A copy with one member set (objects only; any other case becomes an object).
    JSONValue with(const std::string& key, JSONValue value) const;

    // Compact JSON text; "null" when the value holds a non-finite number or invalid UTF-8.
    std::string json() const;
    // Indented, keys sorted (for files people read).
    std::string pretty(int indent = 2) const;
    static std::optional<JSONValue> parse(std::string_view text);

    bool operator==(const JSONValue& other) const;
    size_t hash() const;

private:
    friend struct JSONValueAccess;  // the reader and writer in JSONValue.cpp
    std::variant<std::string, double, bool, std::shared_ptr<const Object>, std::shared_ptr<const Array>,
                 std::nullptr_t>
        v_;
};

}  // namespace tarvish

template <>
struct std::hash<tarvish::JSONValue> {
    size_t operator()(const tarvish::JSONValue& v) const { return v.hash(); }
};
