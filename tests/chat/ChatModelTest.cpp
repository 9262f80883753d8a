// The chat model of a session on the virtual clock: sent messages at once, the transcript read
// when it grows, guest answers placed on arrival, how much of the terminal the chat covers.
#include <glib.h>

#include <fstream>

#include "../app/PromptsHarness.hpp"
#include "../sessions/ScreenFixture.hpp"
#include "chat/ChatModels.hpp"
#include "transcript/ChatLogCache.hpp"
#include "chat/ChatModel.hpp"
#include "core/BarModel.hpp"
#include "room/AskedStore.hpp"
#include "sessions/ClaudeScreen.hpp"
#include "sessions/Session.hpp"

namespace tarvish::test {
namespace {

using namespace std::chrono_literals;

// A headless terminal laid out with rows 20 points high.
class LaidOutTerminal : public HeadlessTerminal {
public:
    int cellHeight() const override { return 20; }
};

class ChatModelTest : public PromptsTest {
protected:
    void SetUp() override {
        PromptsTest::SetUp();
        savedMake_ = Session::makeTerminal;
        Session::makeTerminal = [] { return std::make_unique<LaidOutTerminal>(); };
        ChatModel::clock = [] { return ChatItem::Date(std::chrono::seconds(2'000'000'000)) + std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(MainQueue::now())); };
        ChatLog::forgetFirstSeen();
        session = open();
        transcript = dir / "transcript.jsonl";
        writeFile(transcript, "");
        session->hookTranscript = transcript;
    }
    void TearDown() override {
        AskedStore::shared().save(Asker::storeKey(*session), {});
        session.reset();
        Session::makeTerminal = savedMake_;
        ChatModel::clock = [] { return std::chrono::system_clock::now(); };
        ChatLog::forgetFirstSeen();
        PromptsTest::TearDown();
    }

    ChatModel& chat() { return *app->chats().of(app->session(session->id)); }
    void say(const std::string& uuid, const std::string& text, ChatItem::Date at) {
        std::ofstream(transcript, std::ios::app) << R"({"type":"user","uuid":")" << uuid << R"(","timestamp":")" << iso(at)
                                                 << R"(","message":{"content":")" << text << "\"}}\n";
    }
    static std::string iso(ChatItem::Date at) {
        GDateTime* d = g_date_time_new_from_unix_utc(std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count());
        char* text = g_date_time_format_iso8601(d);
        std::string out = text;
        g_free(text);
        g_date_time_unref(d);
        return out;
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& i : chat().items.get()) out.push_back(i.id.rfind("pending-", 0) == 0 ? "pending" : i.id);
        return out;
    }

    TempDir dir;
    std::shared_ptr<Session> session;
    std::string transcript;
    std::function<std::unique_ptr<SessionTerminal>()> savedMake_;
};

TEST_F(ChatModelTest, ASentMessageShowsAtOnceUntilTheTranscriptHasIt) {
    chat().addProvisional("  /clear ");
    chat().addProvisional(" \n ");
    EXPECT_TRUE(chat().items.get().empty()) << "slash commands and blanks show nothing";

    say("f1", "fix it", ChatModel::clock());
    say("f2", "fix it", ChatModel::clock());
    MainQueue::advance(0.5);
    chat().addProvisional(" fix it ");
    EXPECT_EQ(ids(), (std::vector<std::string>{"f1", "f2", "pending"}));
    EXPECT_EQ(std::get<ChatItem::You>(chat().items.get().back().kind).text, "fix it");

    MainQueue::advance(1);
    EXPECT_EQ(ids(), (std::vector<std::string>{"f1", "f2", "pending"})) << "two old ones do not count";
    say("f3", "fix it", ChatModel::clock());
    MainQueue::advance(0.5);
    EXPECT_EQ(ids(), (std::vector<std::string>{"f1", "f2", "f3"})) << "no duplicate once the transcript has it";
}

TEST_F(ChatModelTest, AGuestAnswerArrivingGoesToTheEndAndStays) {
    say("u1", "hi", ChatModel::clock() - 1h);
    say("u1b", "and", ChatModel::clock() - 2s);
    MainQueue::advance(0.5);
    AskedAnswer a;
    a.id = "g1";
    a.who = "grok:grok-4.7";
    a.answer = "hello";
    a.at = ChatModel::clock() - 5s;  // by its own date it would go before "u1b"
    AskedStore::shared().save(Asker::storeKey(*session), {a});
    EXPECT_EQ(ids(), (std::vector<std::string>{"u1", "u1b", "asked-g1"}));
    MainQueue::advance(60);
    say("u2", "next", ChatModel::clock());
    say("u3", "later", ChatModel::clock());
    MainQueue::advance(0.5);
    EXPECT_EQ(ids(), (std::vector<std::string>{"u1", "u1b", "asked-g1", "u2", "u3"})) << "it keeps its place";

    // After a restart the table is empty: an answer seen 10 minutes late goes to its own time.
    ChatLog::forgetFirstSeen();
    AskedAnswer late = a;
    late.id = "g2";
    late.at = ChatModel::clock() - 10min;
    AskedStore::shared().save(Asker::storeKey(*session), {late});
    EXPECT_EQ(ids(), (std::vector<std::string>{"u1", "asked-g2", "u1b", "u2", "u3"}));
}

TEST_F(ChatModelTest, WhatTheChatCoversWhileClaudeWorks) {
    auto* terminal = static_cast<HeadlessTerminal*>(session->terminal.get());
    terminal->model = loadScreen(screenFixtureDir() + "/queued.json");
    auto rows = terminal->visibleRows();
    EXPECT_EQ(ClaudeScreen::coverRows(rows), std::make_pair(24, 1));
    ASSERT_TRUE(ClaudeScreen::workingLine(rows));
    EXPECT_EQ(ClaudeScreen::workingLine(rows)->word, "Combobulating\u2026");

    MainQueue::advance(0.5);
    EXPECT_EQ(chat().coverHeight.get(), 0) << "Claude isn't active: nothing is covered";
    EXPECT_EQ(chat().rowHeight.get(), 20);
    auto bars = app->bars.get();
    bars[session->id].claudeActive = true;
    app->bars.set(bars);
    MainQueue::advance(0.5);
    EXPECT_EQ(chat().coverHeight.get(), 24 * 20);
    EXPECT_EQ(chat().lowerHeight.get(), 20);

    // The turn over, Claude Code still runs but shows no working line: nothing is covered.
    terminal->model = loadScreen(screenFixtureDir() + "/empty-box.json");
    ASSERT_TRUE(ClaudeScreen::coverRows(terminal->visibleRows())) << "the box is there";
    MainQueue::advance(0.5);
    EXPECT_EQ(chat().coverHeight.get(), 0);
    EXPECT_EQ(chat().lowerHeight.get(), 0);
}

// The store keeps one chat per session: asked again it is the same model, a new session under
// the same id gets a new one, and a dropped session's chat goes from the store while a view
// that shares it keeps it whole.
TEST(ChatModelsStore, OneChatPerSessionUntilDropped) {
    ChatModels chats;
    auto first = std::make_shared<Session>("s1", "/tmp", std::weak_ptr<SessionContext>{});
    auto other = std::make_shared<Session>("s2", "/tmp", std::weak_ptr<SessionContext>{});
    std::shared_ptr<ChatModel> model = chats.of(first);
    ASSERT_TRUE(model);
    EXPECT_EQ(chats.of(first), model);
    EXPECT_NE(chats.of(other), model);

    model->addProvisional("hello");
    EXPECT_EQ(chats.of(first)->items.get().size(), 1u) << "the same model, with what was shown in it";
    auto again = std::make_shared<Session>("s1", "/tmp", std::weak_ptr<SessionContext>{});
    EXPECT_TRUE(chats.of(again)->items.get().empty()) << "a new session under the same id starts a chat of its own";

    std::shared_ptr<ChatModel> shown = chats.of(first);  // as a chat view holds it
    shown->addProvisional("kept");
    std::weak_ptr<ChatModel> otherModel = chats.of(other);
    chats.drop("s1");
    chats.drop("s2");
    EXPECT_TRUE(otherModel.expired()) << "nobody else held it: the drop ended it";
    ASSERT_EQ(shown->items.get().size(), 1u) << "the view's model is whole after the drop";
    EXPECT_NE(chats.of(first), shown) << "dropped: the store makes a fresh chat";
    EXPECT_TRUE(chats.of(first)->items.get().empty());
}

TEST(ChatModelStill, APictureModelNeverChanges) {
    ChatModel still({{"u", ChatItem::You{"x"}, std::nullopt}}, 300);
    still.addProvisional("more");
    MainQueue::drain();
    EXPECT_EQ(still.items.get().size(), 1u);
    EXPECT_EQ(still.coverHeight.get(), 300);
    EXPECT_EQ(still.lowerHeight.get(), 0);
}

}  // namespace
}  // namespace tarvish::test
