#pragma once
// Strict reading and ordered writing of the bar records (BarItem, Takeover, BarModel, ToolInfo,
// CoreEngine::Page) and of the activity records. The core script answers in JSON that may be of any shape: a record is read
// whole or not at all. A required member must be present with a value of its type (a text needs
// a JSON string, a bool true/false and never 0/1, an integer a number with an integral value);
// an optional member may be missing or null; unknown members are ignored. Writing puts the
// members in the record's own field order and leaves absent optionals out. Any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/JSONValue.hpp"

namespace tarvish::records {

// Reads members of one JSON object; the first failure sticks (ok() turns false) and later
// reads return empty values, so a decoder reads every field and checks ok() once at the end.
class Reader {
public:
    explicit Reader(const JSONValue& value) : object_(value.objectItems()), ok_(object_ != nullptr) {}

    bool ok() const { return ok_; }

    std::string text(std::string_view key);
    std::optional<std::string> optionalText(std::string_view key);
    bool boolean(std::string_view key);
    std::optional<bool> optionalBoolean(std::string_view key);
    long long integer(std::string_view key);
    double number(std::string_view key);
    std::vector<double> numberList(std::string_view key);
    // Any JSON value, null included; only a missing member fails.
    JSONValue value(std::string_view key);
    // Any JSON value; missing and null are both absent.
    std::optional<JSONValue> optionalValue(std::string_view key);
    std::vector<JSONValue> valueList(std::string_view key);
    std::optional<std::vector<std::string>> optionalTextList(std::string_view key);

    // A list of records: all or nothing.
    template <typename Record>
    std::vector<Record> recordList(std::string_view key) {
        std::vector<Record> out;
        const JSONValue* member = find(key);
        if (!member || !member->isArray()) return fail(out);
        for (const auto& element : *member->arrayItems()) {
            auto record = Record::decode(element);
            if (!record) return fail(std::vector<Record>{});
            out.push_back(std::move(*record));
        }
        return out;
    }

    template <typename Record>
    std::optional<Record> optionalRecord(std::string_view key) {
        const JSONValue* member = find(key);
        if (!member || member->isNull()) return std::nullopt;
        auto record = Record::decode(*member);
        if (!record) ok_ = false;
        return record;
    }

private:
    const JSONValue* find(std::string_view key) const;
    template <typename T>
    T fail(T empty) {
        ok_ = false;
        return empty;
    }

    const JSONValue::Object* object_;
    bool ok_;
};

// Writes one JSON object with its members in the order they are added.
class Writer {
public:
    void text(std::string_view key, const std::string& value);
    void boolean(std::string_view key, bool value);
    void integer(std::string_view key, long long value);
    void number(std::string_view key, double value);
    void numberList(std::string_view key, const std::vector<double>& values);
    void value(std::string_view key, const JSONValue& value);
    void raw(std::string_view key, const std::string& json);  // an already written member
    template <typename Record>
    void recordList(std::string_view key, const std::vector<Record>& list) {
        std::string out = "[";
        for (size_t i = 0; i < list.size(); ++i) {
            if (i) out += ',';
            out += list[i].json();
        }
        out += ']';
        raw(key, out);
    }
    std::string finish() const { return out_ + "}"; }

private:
    std::string out_ = "{";
};

// Parses text and decodes one record; none for text that is not JSON.
template <typename Record>
std::optional<Record> decodeText(std::string_view text) {
    auto value = JSONValue::parse(text);
    if (!value) return std::nullopt;
    return Record::decode(*value);
}

}  // namespace tarvish::records
