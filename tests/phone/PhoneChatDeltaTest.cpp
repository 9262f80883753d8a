// Chat keys (the phone counts user-perceived characters the same way) and what of a changed
// chat is sent again.
#include <gtest/gtest.h>

#include "phone/PhoneChatDelta.hpp"

namespace tarvish::test {
namespace {

TEST(PhoneChatDelta, KeysCountUserPerceivedCharacters) {
    struct Row {
        const char* name;
        std::string text;
        std::string key;
    };
    const std::vector<Row> rows = {
        {"plain", "hello", "m#5"},
        {"empty", "", "m#0"},
        {"a CRLF is one", "a\r\nb", "m#3"},
        {"a lone CR and LF are one each", "a\rb\nc", "m#5"},
        {"a ZWJ family is one", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "m#1"},
        {"a flag is one", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "m#1"},
        {"two flags are two", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "m#2"},
        {"a letter and its accent are one", "e\xCC\x81t\xC3\xA9", "m#3"},
        {"a skin tone stays with its hand", "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD!", "m#2"},
        {"CJK", "\xE6\xBC\xA2\xE5\xAD\x97", "m#2"},
        {"a CRLF after non-ASCII text", "\xC3\xA9\r\n", "m#2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PhoneChatDelta::key(JSONValue::object({{"id", JSONValue("m")}, {"text", JSONValue(row.text)}})), row.key);
    }
    EXPECT_EQ(PhoneChatDelta::key(JSONValue::object({{"text", JSONValue("ab")}})), "#2") << "no id";
    EXPECT_EQ(PhoneChatDelta::key(JSONValue::object({{"id", JSONValue("x")}, {"text", JSONValue(3)}})), "x#0")
        << "a text that is not text";
}

TEST(PhoneChatDelta, IdIsBeforeTheLastHash) {
    EXPECT_EQ(PhoneChatDelta::id("c#42"), "c");
    EXPECT_EQ(PhoneChatDelta::id("a#b#7"), "a#b");
    EXPECT_EQ(PhoneChatDelta::id("plain"), "plain");
    EXPECT_EQ(PhoneChatDelta::id(PhoneChatDelta::key(JSONValue::object({{"id", JSONValue("#x#")}, {"text", JSONValue("t")}}))),
              "#x#");
}

TEST(PhoneChatDelta, WhatIsSent) {
    using Keys = std::vector<std::string>;
    using Positions = std::optional<std::vector<std::size_t>>;
    struct Row {
        const char* name;
        Keys sent, now;
        Positions want;
    };
    const Keys abc = {"a#5", "b#3", "c#10"};
    const std::vector<Row> rows = {
        {"a growing reply", abc, {"a#5", "b#3", "c#42"}, std::vector<std::size_t>{2}},
        {"a new message", abc, {"a#5", "b#3", "c#10", "d#1"}, std::vector<std::size_t>{3}},
        {"the oldest dropped off the window", abc, {"b#3", "c#10", "d#1"}, std::vector<std::size_t>{2}},
        {"one gone from the middle", abc, {"a#5", "c#10"}, std::nullopt},
        {"a held message taken back", {"a#5", "b#3", "q#4"}, {"a#5", "b#3"}, std::nullopt},
        {"nothing in common", abc, {"x#1"}, std::nullopt},
        {"nothing sent yet", {}, {"a#5"}, std::nullopt},
        {"an empty chat now", abc, {}, std::nullopt},
        {"the oldest gone, nothing new: an empty append", abc, {"b#3", "c#10"}, std::vector<std::size_t>{}},
        {"the order changed", abc, {"a#5", "c#10", "b#3"}, std::nullopt},
        {"ids holding #", {"x#y#2"}, {"x#y#2", "z#1"}, std::vector<std::size_t>{1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PhoneChatDelta::toSend(row.sent, row.now), row.want);
    }
}

}  // namespace
}  // namespace tarvish::test
