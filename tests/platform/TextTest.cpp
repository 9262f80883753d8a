#include "platform/Text.hpp"

#include <gtest/gtest.h>

using namespace tarvish;

TEST(Text, CountsUserPerceivedCharacters) {
    struct Row {
        const char* name;
        std::string text;
        size_t count;
    };
    const Row rows[] = {
        {"ascii", "hello", 5},
        {"empty", "", 0},
        {"accented (precomposed)", "caf\xC3\xA9", 4},
        {"accent as combining mark", "cafe\xCC\x81", 4},
        {"emoji with skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", 2},
        {"family (joined emoji)", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},
        {"flag", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 1},
        {"CJK", "\xE6\xBC\xA2\xE5\xAD\x97", 2},
        {"invalid byte counts one", "a\xFF" "b", 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Text::count(row.text), row.count);
    }
}

TEST(Text, CutsNeverSplitACharacter) {
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    EXPECT_EQ(Text::prefix(thumbs + thumbs + "x", 1), thumbs);
    EXPECT_EQ(Text::prefix("cafe\xCC\x81s", 4), "cafe\xCC\x81");
    EXPECT_EQ(Text::prefix("abc", 10), "abc");
    EXPECT_EQ(Text::prefix("abc", 0), "");
    EXPECT_EQ(Text::truncate("abcdef", 4), "abc\u2026");
    EXPECT_EQ(Text::truncate("abcd", 4), "abcd");
    EXPECT_EQ(Text::count(Text::truncate(std::string(200, 'x'), 80)), 80u);
    EXPECT_TRUE(Text::isValidUtf8(Text::prefix("a\xE6\xBC", 5)));
}

// One repair for every text that comes from outside (socket requests, command output,
// transcripts): each invalid sequence becomes one U+FFFD, the longest valid start included.
TEST(Text, ValidUtf8ReplacesEachInvalidSequence) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"ascii", "plain {}", "plain {}"},
        {"valid 2, 3 and 4 bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone continuation byte", "a\x80z", "a" + r + "z"},
        {"overlong two-byte", "\xC0\x80", r + r},
        {"overlong three-byte", "\xE0\x80\x80", r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"truncated at the end", "ok\xE2\x82", "ok" + r},
        {"truncated before ascii", "\xE2\x82z", r + "z"},
        {"not a lead byte", "\xF5\xFF", r + r},
        {"nul is valid", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Text::validUtf8(row.in), row.out);
        EXPECT_EQ(Text::isValidUtf8(row.in), row.in == row.out);
    }
}

TEST(Text, TrimBlanksKeepsLineBreaksAndJoinPutsTheSeparatorBetween) {
    EXPECT_EQ(Text::trimBlanks(" \t a b \t"), "a b");
    EXPECT_EQ(Text::trimBlanks("\n x \n"), "\n x \n");
    EXPECT_EQ(Text::trimBlanks(" \t "), "");
    EXPECT_EQ(Text::trim("\n x \r\n"), "x");
    EXPECT_EQ(Text::join({}, ", "), "");
    EXPECT_EQ(Text::join({"a"}, ", "), "a");
    EXPECT_EQ(Text::join({"a", "", "c"}, " or "), "a or  or c");
}
