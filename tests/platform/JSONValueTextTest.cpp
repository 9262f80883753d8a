// JSONValue reads and writes JSON itself (on nlohmann's parser events, with its own writer), and
// must give the same answers as nlohmann-json on its own: stored files, hook replies and the
// core script's inputs were all written by dump() before. The baseline is nlohmann, included
// here for that reason only.
#include "platform/JSONValue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "../TestSupport.hpp"

using tarvish::JSONValue;

namespace {

std::string nlohmannDump(std::string_view text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    try {
        return j.dump();
    } catch (const nlohmann::json::exception&) {
        return "null";
    }
}

}  // namespace

TEST(JSONValueText, WritesWhatNlohmannWritesForEdgeCases) {
    const char* rows[] = {
        R"({"b":1,"a":[true,false,null],"":{}})",
        R"(["\u0000\u0001\u001f\b\t\n\f\r\"\\/", "\u007f", "é€😀"])",
        R"([0, -0, 3, -17, 9007199254740991, -9007199254740991, 1e20, 1.5, 0.1, 0.0001, 1e-7, 123456.789, 1e300, 5e-324, -2.5e-3])",
        R"({"k\"ey":"v","k\u00e9y":"\ud83d\ude00"})",
        R"("top-level text")",
        R"(42)",
    };
    for (const char* text : rows) {
        SCOPED_TRACE(text);
        auto v = JSONValue::parse(text);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->json(), nlohmannDump(text));
    }
    // Numbers are held as doubles: an integer beyond 2^53 is no longer exact and is written as one.
    EXPECT_EQ(JSONValue::parse("[9007199254740993]")->json(), "[9.007199254740992e+15]");
    // Invalid UTF-8 anywhere, including a cut sequence, an overlong form and a surrogate.
    for (const char* bad : {"\xFF", "a\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(JSONValue::object({{"k", std::string(bad)}}).json(), "null");
        EXPECT_EQ(JSONValue::object({{std::string(bad), 1}}).json(), "null");
    }
}

TEST(JSONValueText, RealTranscriptAndHookLinesReadAndWriteLikeNlohmann) {
    const std::string dir = std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/claude-code/";
    int lines = 0;
    for (const char* file : {"transcript.jsonl", "hooks.jsonl", "permission-hooks.jsonl", "history.jsonl"}) {
        std::ifstream in(dir + file);
        for (std::string line; std::getline(in, line);) {
            if (line.empty()) continue;
            ++lines;
            SCOPED_TRACE(std::string(file) + ":" + std::to_string(lines));
            auto v = JSONValue::parse(line);
            ASSERT_TRUE(v);
            EXPECT_EQ(v->json(), nlohmannDump(line));
            EXPECT_EQ(*JSONValue::parse(v->json()), *v);
        }
    }
    EXPECT_GT(lines, 40);
}

TEST(JSONValueText, ParseRefusesWhatNlohmannRefuses) {
    for (const char* text : {"", "[1,]", "{\"a\" 1}", "[1] [2]", "\"\xFF\"", "nul", "01", "[\"\\x\"]", "{\"a\":1,}"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(JSONValue::parse(text));
        EXPECT_TRUE(nlohmann::json::parse(text, nullptr, false).is_discarded());
    }
    // A repeated key keeps its last value.
    EXPECT_EQ(JSONValue::parse(R"({"a":1,"a":2})")->numberAt("a"), 2);
    // Exactly the depth limit is read; one more level is refused.
    EXPECT_TRUE(JSONValue::parse(std::string(512, '[') + std::string(512, ']')));
    EXPECT_FALSE(JSONValue::parse(std::string(513, '[') + std::string(513, ']')));
}
