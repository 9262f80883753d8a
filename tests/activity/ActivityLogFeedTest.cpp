// The log feed: only new complete lines, only the lines the script reads, long tool results cut
// to the ids they answer; a replaced log (shorter or longer) is forgotten and read from its
// start; a line longer than a chunk is stepped over.
#include <gtest/gtest.h>

#include <cstdio>

#include "../TestSupport.hpp"
#include "activity/ActivityLogFeed.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish::test {
namespace {

const std::string assistant = R"({"type":"assistant","message":{"content":[{"type":"text","text":"hi"}]}})";
const std::string userText = R"({"type":"user","message":{"content":"hello"}})";
const std::string progress = R"({"type":"progress","data":{}})";
const std::string result = R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"ok"}]}})";

class ActivityLogFeedTest : public ::testing::Test {
protected:
    void append(const std::string& bytes) {
        std::FILE* f = std::fopen(path.c_str(), "ab");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Feeds once; what the script received, as "forget" and the fed texts.
    std::vector<std::string> feedOnce() {
        std::vector<std::string> got;
        ActivityLogFeed::Script script{[&](const std::string& k, const std::string& lines) {
                                           EXPECT_EQ(k, key);
                                           got.push_back(lines);
                                       },
                                       [&](const std::string& k) {
                                           EXPECT_EQ(k, key);
                                           got.push_back("forget");
                                       }};
        feed.feed(key, path, script);
        return got;
    }
    using Got = std::vector<std::string>;

    TempDir dir;
    std::string path = dir / "t.jsonl";
    std::string key = path + "#a1";
    ActivityLogFeed feed;
};

TEST_F(ActivityLogFeedTest, OnlyCompleteNewLinesThatTheScriptReads) {
    append(assistant + "\n" + userText + "\n" + progress + "\n" + result + "\n");
    EXPECT_EQ(feedOnce(), Got{assistant + "\n" + result + "\n"});
    EXPECT_EQ(feedOnce(), Got{}) << "nothing new";

    // A partial line waits, then goes once whole.
    append(assistant.substr(0, 10));
    const auto before = feed.offset(key);
    EXPECT_EQ(feedOnce(), Got{});
    EXPECT_EQ(feed.offset(key), before);
    append(assistant.substr(10) + "\n");
    EXPECT_EQ(feedOnce(), Got{assistant + "\n"});

    // Lines the script does not read move the offset all the same.
    append(userText + "\n" + progress + "\n");
    EXPECT_EQ(feedOnce(), Got{});
    EXPECT_EQ(feed.offset(key), std::filesystem::file_size(path));
}

TEST_F(ActivityLogFeedTest, BrokenUtf8IsReplacedNotDropped) {
    append(R"({"type":"assistant","x":")" + std::string("\xff") + "\"}\n");
    EXPECT_EQ(feedOnce(), Got{R"({"type":"assistant","x":")" + std::string("\xEF\xBF\xBD") + "\"}\n"});
}

TEST_F(ActivityLogFeedTest, AReplacedLogIsForgottenAndReadFromItsStart) {
    append(assistant + "\n" + assistant + "\n");
    feedOnce();
    // Shorter: rewritten in place.
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << result << "\n"; }
    EXPECT_EQ(feedOnce(), (Got{"forget", result + "\n"}));
    // Longer, but another file moved into place: not read from the middle of a line.
    const std::string other = dir / "other.jsonl";
    writeFile(other, assistant + "\n" + result + "\n" + assistant + "\n");
    std::filesystem::rename(other, path);
    EXPECT_EQ(feedOnce(), (Got{"forget", assistant + "\n" + result + "\n" + assistant + "\n"}));
    EXPECT_EQ(feedOnce(), Got{});
}

TEST_F(ActivityLogFeedTest, AMissingLogChangesNothing) {
    EXPECT_EQ(feedOnce(), Got{});
    EXPECT_EQ(feed.offset(key), std::nullopt);
}

TEST_F(ActivityLogFeedTest, ALineLongerThanAChunkIsSteppedOver) {
    append(std::string(ActivityLogFeed::chunkLimit + 5, 'a'));
    append("\n" + assistant + "\n");
    EXPECT_EQ(feedOnce(), Got{});
    EXPECT_EQ(feed.offset(key), ActivityLogFeed::chunkLimit);
    EXPECT_EQ(feedOnce(), Got{assistant + "\n"});
}

// A tool-result line of n characters, each "é" (two bytes), so bytes and characters differ.
std::string resultOf(std::size_t characters, const std::string& extra = "") {
    std::string head = R"({"type":"user")" + extra +
                       R"(,"message":{"content":[{"type":"tool_result","tool_use_id":"t1"},{"type":"tool_result","tool_use_id":"t2","content":")";
    const std::string tail = R"("}]}})";
    std::string fill;
    for (std::size_t n = head.size() + tail.size(); n < characters; ++n) fill += "\xC3\xA9";
    return head + fill + tail;
}

TEST(ActivityLogFeedSlimTest, LongResultsBecomeTheirIds) {
    const std::string slim =
        R"({"isSidechain":false,"message":{"content":[{"tool_use_id":"t1","type":"tool_result"},{"tool_use_id":"t2","type":"tool_result"}]},"type":"user"})";
    struct Case {
        std::size_t characters;
        std::string extra;
        bool slimmed;
        bool sidechain;
    };
    for (const auto& c : std::vector<Case>{{20'000, "", false, false},
                                           {20'001, "", true, false},
                                           {20'001, R"(,"isSidechain":true)", true, true}}) {
        const std::string line = resultOf(c.characters, c.extra);
        const std::string out = ActivityLogFeed::slimResult(line);
        if (!c.slimmed) {
            EXPECT_EQ(out, line) << c.characters;
            continue;
        }
        auto value = JSONValue::parse(out);
        ASSERT_TRUE(value) << out;
        EXPECT_EQ(*value, JSONValue::parse(slim)->with("isSidechain", c.sidechain)) << out;
    }
}

}  // namespace
}  // namespace tarvish::test
