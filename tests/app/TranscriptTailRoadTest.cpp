// Where the events of a transcript tail go: the application starts each tail (HookRouter::follow)
// with the road of the socket's hook notices as its callback, so a tail's events reach the core
// script, the notifier, the bar's question and the room as a hook notice would. A file the test
// appends to, read on the virtual clock's ticks, with a stub core script that records what it
// is fed and the hook notices; and the real core script fed the real Claude Code transcript.
#include <gtest/gtest.h>

#include <fstream>

#include "../TestSupport.hpp"
#include "../support/TailSupport.hpp"
#include "app/AppState.hpp"
#include "app/HookRouter.hpp"
#include "core/CoreEngine.hpp"
#include "platform/JSONValue.hpp"
#include "platform/MainQueue.hpp"
#include "room/RoomStore.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"
#include "sessions/TranscriptTail.hpp"
#include "windows/Notifier.hpp"

using namespace tarvish;

namespace {

using test::append;
const std::string& sid = test::tailSessionId;
std::string stubScript() { return test::tailStubScript(); }

// The application over the tail's stub script, whose hook road the events take.
class TranscriptTailRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::useVirtualClock();
        file = dir / "session.jsonl";
    }
    void TearDown() override {
        tail.reset();
        app.reset();
        MainQueue::drain();
        MainQueue::useRealClock();
    }

    void makeApp() { app = AppState::create(std::make_unique<CoreEngine>(stubScript())); }

    // One timer tick, and the read it started.
    void tick() {
        MainQueue::advance(TranscriptTail::interval);
        ASSERT_TRUE(MainQueue::runUntil([&] { return !tail->reading(); }, 30));
    }
    // The lines the script was fed since the last call.
    std::vector<std::string> fed() { return test::fedLines(app->engine()); }

    test::TempDir dir;
    std::string file;
    std::shared_ptr<AppState> app;
    std::shared_ptr<TranscriptTail> tail;
};

}  // namespace

TEST_F(TranscriptTailRoadTest, EventsBecomeHookNoticesStopNotifiesAndAPromptDismissesTheQuestion) {
    makeApp();
    auto session = app->makeSession(sid, "/tmp");
    auto ui = std::make_shared<SessionUI>(session);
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
TEST_F(TranscriptTailRoadTest, EventsGetTheReactionsOfASocketNotice) {
    makeApp();
    auto session = app->makeSession(sid, "/tmp");
    app->adopt(session, std::make_shared<SessionUI>(session));
    RoomStore::shared().waiting[sid] = "What do you think?";
    test::writeFile(file, "");
    tail = HookRouter::follow(app, sid, file);
    append(file, R"({"events":[{"hook_event_name":"AssistantText","transcript_path":"/t/chat.jsonl"},{"hook_event_name":"Stop"}]})" "\n");
    tick();
    EXPECT_EQ(session->hookTranscript, std::optional<std::string>("/t/chat.jsonl"));
    EXPECT_FALSE(RoomStore::shared().waiting.count(sid)) << "the room's waiting prompt was taken at the turn's end";
    app->drop(sid);
}

// The real core script reads the real transcript: the text turn's prompt and its end.
TEST(TranscriptTailRoadRealScript, AClaudeCodeTranscriptBecomesHookEvents) {
    MainQueue::useVirtualClock();
    {
        auto app = AppState::create();
        auto session = app->makeSession(sid, "/home/user/code/demo");
        auto ui = std::make_shared<SessionUI>(session);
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
