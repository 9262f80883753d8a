// The shared transcript cache: repeated requests, rewrites, empty lines, eviction, threads.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "../TestSupport.hpp"
#include "chat/ChatLogCache.hpp"

namespace tarvish::test {
namespace {

// Feeds small transcript files to the process-wide ChatLogCache and checks the items it hands back
// after rewrites, after many paths and under concurrent reads. Both predicates that items() takes
// are this one, which answers no to any text. The cache is shared between the tests, so each uses
// paths in its own temporary folder.
const ChatLog::Test never = [](const std::string&) { return false; };

// One transcript line with its line end. The text is pasted into the JSON as it is, so it must not
// contain quotes, backslashes or line breaks.
std::string you(const std::string& text) { return R"({"type":"user","message":{"content":")" + text + "\"}}\n"; }

std::vector<std::string> ids(const std::vector<ChatItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.id);
    return out;
}

TEST(ChatLogCache, EmptyLinesShiftNumbersAndARewriteLeavesOnlyNewItems) {
    TempDir dir;
    const std::string path = dir / "t.jsonl";
    writeFile(path, you("question 1") + "\n" + you("question 2"));
    auto& cache = ChatLogCache::shared();
    auto first = cache.items(path, never, never);
    EXPECT_EQ(ids(first), (std::vector<std::string>{"line-0", "line-2"}));
    EXPECT_EQ(cache.items(path, never, never), first) << "nothing written: the same items";

    // The same size, other first bytes.
    writeFile(path, you("QUESTION 1") + "\n" + you("QUESTION 2"));
    auto after = cache.items(path, never, never);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(std::get<ChatItem::You>(after[0].kind).text, "QUESTION 1");
    EXPECT_EQ(std::get<ChatItem::You>(after[1].kind).text, "QUESTION 2");
}

TEST(ChatLogCache, FortyOnePathsLeaveFortyWithTheCurrentOneKept) {
    TempDir dir;
    auto& cache = ChatLogCache::shared();
    for (int i = 0; i < 41; ++i) {
        const std::string path = dir / ("p" + std::to_string(i) + ".jsonl");
        writeFile(path, you("m" + std::to_string(i)));
        cache.items(path, never, never);
        // Checked on every round, including the last, where an older path has to make room and not
        // the one just asked for.
        EXPECT_TRUE(cache.holds(path));
    }
    EXPECT_EQ(cache.size(), 40u);
}

// Callers on other threads (guests, the room) share the cache with the main thread's chats.
TEST(ChatLogCache, TwoThreadsReadingAndAGrowingFile) {
    TempDir dir;
    const std::string path = dir / "shared.jsonl";
    // The file exists before the threads start, so the readers meet an empty transcript first and
    // then a growing one.
    writeFile(path, "");
    auto& cache = ChatLogCache::shared();
    // Ends both reading loops; it is atomic because one thread writes it while two others read it.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) std::ofstream(path, std::ios::app) << you("n" + std::to_string(i));
        done = true;
    });
    std::thread reader([&] {
        while (!done) cache.items(path, never, never);
    });
    while (!done) cache.items(dir / "other.jsonl", never, never);
    // Both threads use locals of this test, so they must end before it does; destroying a thread
    // that was not joined would end the program.
    writer.join();
    reader.join();
    // The loops may stop before seeing the last appended lines, so one more read has to bring the
    // count to exactly 300.
    EXPECT_EQ(cache.items(path, never, never).size(), 300u);
}

}  // namespace
}  // namespace tarvish::test
