#include "platform/JSONValue.hpp"

#include <gtest/gtest.h>

#include <cmath>

using tarvish::JSONValue;

TEST(JSONValue, ParsesEachCase) {
    struct Row {
        const char* name;
        const char* text;
        std::optional<JSONValue> expected;
    };
    const Row rows[] = {
        {"empty", "", std::nullopt},
        {"blanks", "   ", std::nullopt},
        {"trailing garbage", "{} x", std::nullopt},
        {"malformed", "{\"a\":", std::nullopt},
        {"invalid UTF-8 in a string", "\"\xFF\"", std::nullopt},
        {"binary", std::string_view("\x00\x01\x02", 3).data(), std::nullopt},
        {"null", "null", JSONValue()},
        {"quoted", "\"hi\"", JSONValue("hi")},
        {"number", "3", JSONValue(3)},
        {"fraction", "-2.5e1", JSONValue(-25.0)},
        {"bool", "true", JSONValue(true)},
        {"numeric text stays text", "\"3\"", JSONValue("3")},
        {"array", "[1,\"a\",null]", JSONValue::array({1, "a", nullptr})},
        {"object", "{\"a\":{\"b\":[false]}}", JSONValue::object({{"a", JSONValue::object({{"b", JSONValue::array({false})}})}})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = JSONValue::parse(row.text);
        ASSERT_EQ(v.has_value(), row.expected.has_value());
        if (v) {
            EXPECT_EQ(*v, *row.expected);
        }
    }
}

TEST(JSONValue, GettersNeverConvertBetweenCases) {
    EXPECT_FALSE(JSONValue(3).string());
    EXPECT_FALSE(JSONValue(1).boolean());
    EXPECT_FALSE(JSONValue(true).number());
    EXPECT_FALSE(JSONValue("x").array());
    for (const auto& v : {JSONValue::array({1}), JSONValue("a"), JSONValue()}) EXPECT_FALSE(v["k"]);
    auto obj = JSONValue::object({{"k", 1}});
    EXPECT_FALSE(obj["missing"]);
    EXPECT_EQ(obj["k"], JSONValue(1));
}

TEST(JSONValue, TextsAreAnArraysTextItemsInOrder) {
    using Texts = std::vector<std::string>;
    const struct {
        std::optional<JSONValue> value;
        Texts texts;
    } cases[] = {
        {JSONValue::parse(R"(["a", "", "b"])"), {"a", "", "b"}},
        {JSONValue::parse(R"([1, "a", null, ["b"], {"c": "d"}, true, "e"])"), {"a", "e"}},
        {JSONValue::parse("[]"), {}},
        {JSONValue("a"), {}},
        {JSONValue::object({{"a", "b"}}), {}},
        {JSONValue(), {}},
        {std::nullopt, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(JSONValue::texts(c.value), c.texts) << (c.value ? c.value->json() : "none");
}

TEST(JSONValue, WritesCompactJsonThatReadsBack) {
    auto v = JSONValue::object({{"s", "a\"b\n\xC3\xA9"}, {"n", 3}, {"f", 0.5}, {"b", false}, {"z", nullptr},
                                {"a", JSONValue::array({1, JSONValue::object({{"x", "y"}})})}});
    std::string text = v.json();
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_NE(text.find("\"n\":3"), std::string::npos) << "integral numbers carry no fraction";
    auto back = JSONValue::parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
}

TEST(JSONValue, UnwritableValueBecomesNull) {
    EXPECT_EQ(JSONValue::object({{"x", std::nan("")}}).json(), "null");
    EXPECT_EQ(JSONValue::array({INFINITY}).json(), "null");
    EXPECT_EQ(JSONValue(std::string("\xFF\xFE")).json(), "null") << "invalid UTF-8";
}

TEST(JSONValue, EqualityAndHashIgnoreMemberOrderAndSignOfZero) {
    auto a = JSONValue::parse("{\"x\":1,\"y\":[1,2]}");
    auto b = JSONValue::parse("{\"y\":[1,2],\"x\":1}");
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_EQ(JSONValue(-0.0), JSONValue(0.0));
    EXPECT_EQ(JSONValue(-0.0).hash(), JSONValue(0.0).hash());
    EXPECT_FALSE(JSONValue("1") == JSONValue(1));
    EXPECT_FALSE(*JSONValue::parse("[1,2]") == *JSONValue::parse("[2,1]"));
}

TEST(JSONValue, DeepNestingIsRefusedNotACrash) {
    std::string deep(100000, '[');
    EXPECT_FALSE(JSONValue::parse(deep + std::string(100000, ']')));
    std::string fine = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(JSONValue::parse(fine));
    // Brackets inside strings do not count.
    EXPECT_TRUE(JSONValue::parse("\"" + deep + "\""));
}
