// The transcript tail of an outside session: a file the test appends to, truncates and replaces,
// read on the virtual clock's ticks, with a stub core script that records what it is fed and
// turns some lines into events, which go to the tail's callback. (Where the application sends
// those events is tested with the application, in tests/app/TranscriptTailRoadTest.cpp.)
#include "sessions/TranscriptTail.hpp"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>

#include "../TestSupport.hpp"
#include "../support/TailSupport.hpp"
#include "core/CoreEngine.hpp"
#include "platform/JSONValue.hpp"
#include "platform/MainQueue.hpp"

using namespace tarvish;

namespace {

using test::append;
const std::string& sid = test::tailSessionId;
std::string stubScript() { return test::tailStubScript(); }

class TranscriptTailTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::useVirtualClock();
        engine = std::make_unique<CoreEngine>(stubScript());
        file = dir / "session.jsonl";
    }
    void TearDown() override {
        tail.reset();
        engine.reset();
        MainQueue::drain();
        MainQueue::useRealClock();
    }

    // Follows the file with the engine alone: events go nowhere (the stub records what it is fed).
    std::shared_ptr<TranscriptTail> follow() { return TranscriptTail::start(sid, file, *engine, nullptr); }

    // One timer tick, and the read it started.
    void tick() {
        MainQueue::advance(TranscriptTail::interval);
        ASSERT_TRUE(MainQueue::runUntil([&] { return !tail->reading(); }, 30));
    }
    std::vector<std::string> fed() { return test::fedLines(*engine); }

    test::TempDir dir;
    std::string file;
    std::unique_ptr<CoreEngine> engine;  // the one the tail reads with
    std::shared_ptr<TranscriptTail> tail;
};

}  // namespace

TEST_F(TranscriptTailTest, FollowsNewCompleteLinesOnly) {
    test::writeFile(file, "{\"old\":1}\n{\"old\":2}\n");
    tail = follow();
    tick();
    EXPECT_TRUE(fed().empty()) << "lines already there are not read";

    append(file, "{\"n\":1}\n\n{\"n\":");
    tick();
    EXPECT_EQ(fed(), (std::vector<std::string>{"{\"n\":1}", ""}));
    append(file, "2}\n");
    tick();
    EXPECT_EQ(fed(), (std::vector<std::string>{"{\"n\":2}"}));
    tick();
    EXPECT_TRUE(fed().empty());
}

TEST_F(TranscriptTailTest, ARewrittenFileIsFollowedFromItsNewStart) {
    test::writeFile(file, "{\"old\":1}\n{\"old\":2}\n");
    tail = follow();
    append(file, "{\"old\":3}\n{\"half");
    tick();
    EXPECT_EQ(fed(), (std::vector<std::string>{"{\"old\":3}"}));

    // Truncated: nothing to read until new lines come, and the old half line is gone.
    std::filesystem::resize_file(file, 0);
    tick();
    EXPECT_TRUE(fed().empty());
    EXPECT_EQ(tail->offset(), 0u);
    append(file, "{\"new\":1}\n");
    tick();
    EXPECT_EQ(fed(), (std::vector<std::string>{"{\"new\":1}"}));

    // Rewritten shorter (same file): read from its first byte.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "{\"b\":1}\n";
    tick();
    EXPECT_EQ(fed(), (std::vector<std::string>{"{\"b\":1}"}));
}

TEST_F(TranscriptTailTest, AReplacedFileIsReadFromItsStartEvenWhenLonger) {
    test::writeFile(file, "{\"old\":1}\n");
    tail = follow();
    append(file, "{\"partial");
    tick();
    // Another file takes the name (written beside it and renamed over), longer than the offset.
    test::writeFile(dir / "next.jsonl", "{\"r\":1}\n{\"r\":2}\n{\"r\":3}\n");
    std::filesystem::rename(dir / "next.jsonl", file);
    tick();
    EXPECT_EQ(fed(), (std::vector<std::string>{"{\"r\":1}", "{\"r\":2}", "{\"r\":3}"}));
}

TEST_F(TranscriptTailTest, AMissingFileIsANoOpUntilItAppears) {
    tail = follow();
    tick();
    EXPECT_TRUE(fed().empty());
    test::writeFile(file, "{\"first\":1}\n");
    tick();
    EXPECT_EQ(fed(), (std::vector<std::string>{"{\"first\":1}"}));
}

TEST_F(TranscriptTailTest, ALargeBacklogIsReadOverSeveralTicks) {
    test::writeFile(file, "");
    tail = follow();
    const std::string line = std::string(999'999, 'x') + "\n";  // a million bytes each
    for (int i = 0; i < 5; ++i) append(file, line);
    tick();
    EXPECT_EQ(fed().size(), 4u);
    EXPECT_EQ(tail->offset(), TranscriptTail::maxReadBytes);
    tick();
    EXPECT_EQ(fed().size(), 1u);
}

TEST_F(TranscriptTailTest, EachEventGoesToTheCallbackWithTheSession) {
    test::writeFile(file, "");
    std::vector<std::pair<std::string, JSONValue>> events;
    tail = TranscriptTail::start(sid, file, *engine,
                                 [&](const std::string& session, const JSONValue& event) { events.emplace_back(session, event); });
    append(file, R"({"events":[{"hook_event_name":"UserPromptSubmit","prompt":"go"},{"hook_event_name":"Stop"}]})" "\n"
                 "{\"no events\":1}\n"
                 R"({"events":[{"hook_event_name":"AssistantText","transcript_path":"/t/chat.jsonl"}]})" "\n");
    tick();
    const JSONValue prompt = JSONValue::object({{"hook_event_name", "UserPromptSubmit"}, {"prompt", "go"}});
    const JSONValue stop = JSONValue::object({{"hook_event_name", "Stop"}});
    const JSONValue text = JSONValue::object({{"hook_event_name", "AssistantText"}, {"transcript_path", "/t/chat.jsonl"}});
    EXPECT_EQ(events, (std::vector<std::pair<std::string, JSONValue>>{{sid, prompt}, {sid, stop}, {sid, text}}));
    EXPECT_EQ(fed().size(), 3u) << "every line was read by the script";

    // Stopped: nothing more is read, nothing more arrives.
    tail->stop();
    append(file, R"({"events":[{"hook_event_name":"Stop"}]})" "\n");
    MainQueue::advance(2);
    EXPECT_EQ(events.size(), 3u);
    EXPECT_TRUE(fed().empty());
}

TEST_F(TranscriptTailTest, TheNewestTranscriptOfTheLastDay) {
    auto touch = [&](const std::string& name, double ageSeconds) {
        test::writeFile(dir / name, "{}\n");
        struct timeval now {};
        ::gettimeofday(&now, nullptr);
        struct timeval times[2] = {now, now};
        times[0].tv_sec -= static_cast<time_t>(ageSeconds);
        times[1].tv_sec -= static_cast<time_t>(ageSeconds);
        ::utimes((dir / name).c_str(), times);
    };
    EXPECT_EQ(TranscriptTail::newestIn(dir.path()), std::nullopt);
    touch("old.jsonl", 86400 + 60);
    touch("notes.txt", 1);
    EXPECT_EQ(TranscriptTail::newestIn(dir.path()), std::nullopt);
    touch("a.jsonl", 600);
    touch("b.jsonl", 300);
    EXPECT_EQ(TranscriptTail::newestIn(dir.path()), dir / "b.jsonl");
    EXPECT_EQ(TranscriptTail::newestIn(dir / "missing"), std::nullopt);
}
