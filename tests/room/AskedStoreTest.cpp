// The stored answers of each chat: the file names after the chat key, what a file holds
// (never a pending record, at most 60), and how a file that cannot be read reads.
#include "room/AskedStore.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "../TestSupport.hpp"
#include "platform/MainQueue.hpp"
#include "transcript/ChatFiles.hpp"

namespace tarvish::test {
namespace {

class AskedStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ChatFiles::useFolder(dir / "asked"); }
    void TearDown() override {
        MainQueue::drain();
        ChatFiles::useFolder("");
    }
    // A key no other test has used (the store is one per process).
    std::string key(const std::string& name) { return name + "-" + std::to_string(++counter_) + "-" + dir.path().substr(dir.path().size() - 6); }

    static AskedAnswer record(const std::string& id, bool pending = false) {
        AskedAnswer a;
        a.id = id;
        a.who = "grok:grok-4.7";
        a.job = "ask";
        a.mode = "context";
        a.answer = pending ? "" : "answer " + id;
        a.pending = pending;
        a.at = std::chrono::system_clock::time_point(std::chrono::seconds(1800000000));
        return a;
    }

    TempDir dir;

private:
    int counter_ = 0;
};

TEST_F(AskedStoreTest, FilesAreNamedAfterTheChatKey) {
    struct Row {
        const char* key;
        const char* answers;
        const char* room;
    } rows[] = {
        {"a/b:c", "abc.json", "abc.room.json"},
        {"ab", "ab.json", "ab.room.json"},
        {"...::", "session.json", ".room.json"},
        {"", "session.json", ".room.json"},
        {"5c1e-77_x", "5c1e-77_x.json", "5c1e-77_x.room.json"},
        {"日本 語", "日本語.json", "日本語.room.json"},
        {"x\xff y", "xy.json", "xy.room.json"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(ChatFiles::answersFile(row.key), dir / "asked/" + row.answers);
        EXPECT_EQ(ChatFiles::file(row.key, ".room.json"), dir / "asked/" + row.room);
    }
}

TEST_F(AskedStoreTest, ARecordRoundTripsItsEighteenFields) {
    AskedAnswer a = record("5d2c");
    a.after = "c1";
    a.question = "is it right?";
    a.problem = "key";
    a.hint = "h";
    a.sentToClaude = true;
    a.forPrompt = "@grok is it right?";
    a.say = "hand";
    a.handLine = "one more thing";
    a.leaveOffer = false;
    EXPECT_EQ(AskedAnswer::from(a.json()), std::optional<AskedAnswer>(a));
    EXPECT_EQ(a.json().stringOr("at"), "2027-01-15T08:00:00Z");
    const AskedAnswer bare = record("bare");
    const std::string text = bare.json().json();
    for (const char* absent : {"after", "question", "problem", "hint", "sentToClaude", "forPrompt", "say", "handLine", "leaveOffer"})
        EXPECT_EQ(text.find(std::string("\"") + absent + "\""), std::string::npos) << absent;
}

TEST_F(AskedStoreTest, PendingRecordsArePublishedButNeverWritten) {
    auto& store = AskedStore::shared();
    const std::string chat = key("pending");
    store.upsert(chat, record("p1", true));
    EXPECT_EQ(store.bySession.get().at(chat).size(), 1u) << "shown while pending";
    EXPECT_FALSE(std::filesystem::exists(ChatFiles::answersFile(chat))) << "a pending record alone writes nothing";
    store.upsert(chat, record("f1"));
    auto onDisk = AskedStore::readFile(chat);
    ASSERT_EQ(onDisk.size(), 1u) << readFile(ChatFiles::answersFile(chat));
    EXPECT_EQ(onDisk[0].id, "f1");
    AskedAnswer done = record("p1");
    store.upsert(chat, done);
    auto items = store.items(chat);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "p1") << "a replaced record keeps its place";
    EXPECT_EQ(AskedStore::readFile(chat).size(), 2u);
}

TEST_F(AskedStoreTest, TheSixtyFirstRecordDropsTheOldest) {
    auto& store = AskedStore::shared();
    const std::string chat = key("sixty");
    for (int i = 0; i < 61; ++i) store.upsert(chat, record("r" + std::to_string(i)));
    auto items = store.items(chat);
    ASSERT_EQ(items.size(), 60u);
    EXPECT_EQ(items.front().id, "r1");
    EXPECT_EQ(AskedStore::readFile(chat).size(), 60u);
}

TEST_F(AskedStoreTest, FilesThatDoNotDecodeReadAsAnEmptyChat) {
    const std::string good = record("g").json().json();
    struct Row {
        const char* name;
        std::string bytes;
        size_t count;
    } rows[] = {
        {"a good file", "[" + good + "]", 1},
        {"a record without its answer", "[" + good + ",{\"id\":\"x\",\"who\":\"grok\",\"job\":\"ask\",\"mode\":\"context\",\"about\":\"\",\"pending\":false,\"failed\":false,\"at\":\"2026-11-24T09:00:00Z\"}]", 0},
        {"fractional seconds", "[{\"id\":\"x\",\"who\":\"grok\",\"job\":\"ask\",\"mode\":\"context\",\"about\":\"\",\"answer\":\"a\",\"pending\":false,\"failed\":false,\"at\":\"2026-11-24T09:00:00.250Z\"}]", 0},
        {"not JSON", "[{\"id\":", 0},
        {"an object", "{}", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string chat = key("bad");
        writeFile(ChatFiles::answersFile(chat), row.bytes);
        EXPECT_EQ(AskedStore::shared().items(chat).size(), row.count);
    }
}

TEST_F(AskedStoreTest, APendingRecordFoundInAFileReadsAsClosedWhileAsking) {
    const std::string chat = key("closed");
    AskedAnswer open = record("o", true);
    writeFile(ChatFiles::answersFile(chat), "[" + open.json().json() + "]");
    auto items = AskedStore::shared().items(chat);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0].pending);
    EXPECT_TRUE(items[0].failed);
    EXPECT_EQ(items[0].answer, "No answer: Tarvish closed while asking.");
}

TEST_F(AskedStoreTest, ReadingFillsTheCacheByAPostedTaskAndAListStoredMeanwhileWins) {
    auto& store = AskedStore::shared();
    const std::string chat = key("fill");
    writeFile(ChatFiles::answersFile(chat), "[" + record("from-file").json().json() + "]");
    EXPECT_EQ(store.items(chat).size(), 1u);
    EXPECT_FALSE(store.bySession.get().count(chat)) << "not filled in place";
    store.upsert(chat, record("meanwhile"));
    MainQueue::drain();
    auto cached = store.bySession.get().at(chat);
    ASSERT_EQ(cached.size(), 2u) << "the upsert read the file, then added its record";
    std::filesystem::remove(ChatFiles::answersFile(chat));
    EXPECT_EQ(store.items(chat).size(), 2u) << "served from memory";
}

}  // namespace
}  // namespace tarvish::test
