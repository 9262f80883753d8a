// The transcript tail of an outside session: a file the test appends to, truncates and replaces,
// read on the virtual clock's ticks, with a stub core script that records what it is fed; and
// the real core script fed the real Claude Code transcript.
#include "sessions/TranscriptTail.hpp"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>

#include "../TestSupport.hpp"
#include "app/AppState.hpp"
#include "app/HookRouter.hpp"
#include "core/CoreEngine.hpp"
#include "platform/JSONValue.hpp"
#include "platform/MainQueue.hpp"
#include "room/RoomStore.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"
#include "windows/Notifier.hpp"

using namespace tarvish;

namespace {

std::string stubScript() { return std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/sessions/tail-core.js"; }
const std::string sid = "a1b2c3d4-0000-4000-8000-000000000042";

void append(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

class TranscriptTailTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::useVirtualClock();
        engine = std::make_unique<CoreEngine>(stubScript());
        file = dir / "session.jsonl";
    }
    void TearDown() override {
        tail.reset();
        app.reset();
        engine.reset();
        MainQueue::drain();
        MainQueue::useRealClock();
    }

    // The application whose hook road the events take, over the same stub script.
    void makeApp() { app = AppState::create(std::make_unique<CoreEngine>(stubScript())); }
    // Follows the file with the engine alone: events go nowhere (the stub records what it is fed).
    std::shared_ptr<TranscriptTail> follow() { return TranscriptTail::start(sid, file, *engine, nullptr); }

    // One timer tick, and the read it started.
    void tick() {
        MainQueue::advance(TranscriptTail::interval);
        ASSERT_TRUE(MainQueue::runUntil([&] { return !tail->reading(); }, 30));
    }
    std::vector<std::string> fed() {
        std::vector<std::string> out;
        CoreEngine& core = app ? app->engine() : *engine;  // the one the tail reads with
        auto list = JSONValue::parse(core.string("fed"));
        if (list && list->arrayItems())
            for (const auto& v : *list->arrayItems()) out.push_back(v.string().value_or("?"));
        core.string("clear");
        return out;
    }

    test::TempDir dir;
    std::string file;
    std::unique_ptr<CoreEngine> engine;  // the tail's own, for the tests of reading
    std::shared_ptr<AppState> app;       // for the tests of where the events go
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

TEST_F(TranscriptTailTest, EventsBecomeHookNoticesStopNotifiesAndAPromptDismissesTheQuestion) {
    makeApp();
    auto session = app->makeSession(sid, "/tmp");
    auto ui = std::make_shared<SessionUI>(session, app);
    app->adopt(session, ui);
    Notifier::shared().arm(sid, false, std::nullopt);
    std::vector<std::optional<std::string>> replies;
    ui->askPrompt.set(SessionUI::AskPrompt{"Proceed?", {"Yes", "No"}});
    ui->askReply = [&](std::optional<std::string> answer) { replies.push_back(answer); };

    test::writeFile(file, "");
    tail = HookRouter::follow(app, sid, file);
    append(file, R"({"events":[{"hook_event_name":"UserPromptSubmit","prompt":"go"},{"hook_event_name":"Stop"}]})" "\n");
    tick();
    auto hooks = JSONValue::parse(app->engine().string("hooks"));
    ASSERT_TRUE(hooks && hooks->arrayItems());
    ASSERT_EQ(hooks->arrayItems()->size(), 2u);
    EXPECT_EQ((*hooks->arrayItems())[0], JSONValue::array({sid, JSONValue::object({{"hook_event_name", "UserPromptSubmit"}, {"prompt", "go"}})}));
    EXPECT_FALSE(ui->askPrompt.get());
    EXPECT_EQ(replies, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(Notifier::shared().armed.count(sid), 0u);

    // Without a question showing a prompt changes nothing.
    append(file, R"({"events":[{"hook_event_name":"UserPromptSubmit","prompt":"again"}]})" "\n");
    tick();
    EXPECT_EQ(replies.size(), 1u);

    // Stopped: nothing more is read.
    tail->stop();
    app->engine().string("clear");
    append(file, "{\"late\":1}\n");
    MainQueue::advance(2);
    EXPECT_TRUE(fed().empty());
    app->drop(sid);
}

// A tail's events take the road of a hook notice from the socket: the transcript they name is
// the session's, and a turn's end gives the room waiting on it its turn.
TEST_F(TranscriptTailTest, EventsGetTheReactionsOfASocketNotice) {
    makeApp();
    auto session = app->makeSession(sid, "/tmp");
    app->adopt(session, std::make_shared<SessionUI>(session, app));
    RoomStore::shared().waiting[sid] = "What do you think?";
    test::writeFile(file, "");
    tail = HookRouter::follow(app, sid, file);
    append(file, R"({"events":[{"hook_event_name":"AssistantText","transcript_path":"/t/chat.jsonl"},{"hook_event_name":"Stop"}]})" "\n");
    tick();
    EXPECT_EQ(session->hookTranscript, std::optional<std::string>("/t/chat.jsonl"));
    EXPECT_FALSE(RoomStore::shared().waiting.count(sid)) << "the room's waiting prompt was taken at the turn's end";
    app->drop(sid);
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

// The real core script reads the real transcript: the text turn's prompt and its end.
TEST(TranscriptTailRealScript, AClaudeCodeTranscriptBecomesHookEvents) {
    MainQueue::useVirtualClock();
    {
        auto app = AppState::create();
        auto session = app->makeSession(sid, "/home/user/code/demo");
        auto ui = std::make_shared<SessionUI>(session, app);
        app->adopt(session, ui);
        Notifier::shared().arm(sid, false, std::nullopt);
        bool dismissed = false;
        ui->askPrompt.set(SessionUI::AskPrompt{"Which one?", {"A", "B"}});
        ui->askReply = [&](std::optional<std::string> answer) { dismissed = !answer; };

        test::TempDir dir;
        const std::string file = dir / "5d0c3b2a-7e41-4f6a-9b8c-0123456789ab.jsonl";
        test::writeFile(file, "");
        auto tail = HookRouter::follow(app, sid, file);
        append(file, test::readFile(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/claude-code/transcript.jsonl"));
        MainQueue::advance(TranscriptTail::interval);
        ASSERT_TRUE(MainQueue::runUntil([&] { return !tail->reading(); }, 30));
        EXPECT_TRUE(dismissed) << "the typed prompt dismissed the bar's question";
        EXPECT_EQ(Notifier::shared().armed.count(sid), 0u) << "the turn's end reached the notifier";
        app->drop(sid);
    }
    MainQueue::drain();
    MainQueue::useRealClock();
}
