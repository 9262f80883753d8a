// The shared transcript cache: repeated requests, rewrites, empty lines, eviction, threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "../TestSupport.hpp"
#include "../support/Memory.hpp"
#include "transcript/ChatLogCache.hpp"
#include "transcript/PhoneChatCache.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish::test {
namespace {

const ChatLog::Test never = [](const std::string&) { return false; };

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
        EXPECT_TRUE(cache.holds(path));
    }
    EXPECT_EQ(cache.size(), 40u);
}

// Callers on other threads (guests, the room) share the cache with the main thread's chats.
TEST(ChatLogCache, TwoThreadsReadingAndAGrowingFile) {
    TempDir dir;
    const std::string path = dir / "shared.jsonl";
    writeFile(path, "");
    auto& cache = ChatLogCache::shared();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) std::ofstream(path, std::ios::app) << you("n" + std::to_string(i));
        done = true;
    });
    std::thread reader([&] {
        while (!done) cache.items(path, never, never);
    });
    while (!done) cache.items(dir / "other.jsonl", never, never);
    writer.join();
    reader.join();
    EXPECT_EQ(cache.items(path, never, never).size(), 300u);
}

}  // namespace
// A transcript that grows by far more than a step at once (here a line without an end as long
// as a few steps, then one more message): a call on the main thread reads one step and leaves
// the rest to a worker, `whole` saying so; the items follow once the worker is done, the endless
// line dropped at the cap, and resident memory stays bounded throughout. Both caches alike.
TEST(ChatLogCache, ALargeGrowthIsReadOffTheMainThread) {
    TempDir dir;
    struct Row {
        const char* name;
        std::function<size_t(const std::string&, bool*)> read;  // the messages or items read so far
    } rows[] = {
        {"the bubbles' cache", [](const std::string& p, bool* whole) { return ChatLogCache::shared().items(p, never, never, whole).size(); }},
        {"the phone's cache", [](const std::string& p, bool* whole) { return PhoneChatCache::shared().current(p, whole)->size(); }},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir / ("grows-" + std::to_string(n++) + ".jsonl");
        writeFile(path, you("first"));
        bool whole = false;
        ASSERT_EQ(row.read(path, &whole), 1u);
        EXPECT_TRUE(whole);

        // 512 MB without a line end (a hole on disk), then a message.
        const auto grown = std::filesystem::file_size(path) + 512ull * 1000 * 1000;
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(grown)), 0);
        std::ofstream(path, std::ios::app) << "\n" << you("last");

        const long before = statusKB("VmRSS");
        const bool peakReset = resetPeakMemory();
        long most = before;
        EXPECT_EQ(row.read(path, &whole), 1u);
        EXPECT_FALSE(whole) << "read whole on the main thread";
        size_t count = 0;
        EXPECT_TRUE(MainQueue::runUntil([&] {
            most = std::max(most, statusKB("VmRSS"));
            count = row.read(path, &whole);
            return whole;
        }, 120));
        EXPECT_EQ(count, 2u);
        if (peakReset) most = std::max(most, statusKB("VmHWM"));
        // At most the longest line kept, grown once, and a step.
        EXPECT_LT(most - before, 96 * 1024) << "kB resident grew while the transcript was read";
    }
}

}  // namespace tarvish::test
