// The chat of a tab over the real Claude Code: the prompt shows at once, then as the
// transcript's entry with no duplicate; the reply, the Bash step with its result and "Done."
// follow; prompts typed while a command runs show as held, then as the user's own. The road is
// the application's: its socket server takes the prompt hook's report, its hook router follows
// the session's transcript, and the chat the tab shows reads both.
//
// With TARVISH_CAPTURE_DIR set, the queued session's transcript is written there as
// queued.jsonl with its throw-away folders and session id made neutral (the fixture
// tests/fixtures/claude-code/queued.jsonl came from such a run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "../TestSupport.hpp"
#include "../support/ClaudeCodePeer.hpp"
#include "CentralHarness.hpp"
#include "app/AppState.hpp"
#include "app/SocketServer.hpp"
#include "chat/ChatModel.hpp"
#include "chat/ChatModels.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::test {
namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

void captureTranscript(const ClaudeCodePeer& peer, const std::string& name) {
    const char* base = std::getenv("TARVISH_CAPTURE_DIR");
    auto path = peer.transcriptPath();
    if (!base || !path) return;
    std::string text = readFile(*path);
    const std::string session = std::filesystem::path(*path).stem().string();
    auto folder = [](std::string p) {
        for (char& c : p)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        return p;
    };
    text = replaced(text, folder(peer.project()), folder("/home/user/code/demo"));
    text = replaced(text, peer.project(), "/home/user/code/demo");
    text = replaced(text, peer.home(), "/home/user");
    text = replaced(text, peer.root(), "/tmp/claude-test");
    text = replaced(text, session, "3a7e9c1d-5b2f-4e8a-9d6c-0f1e2d3c4b5a");
    ASSERT_EQ(text.find(peer.apiKey()), std::string::npos);
    writeFile(std::string(base) + "/" + name, text);
}

class ChatEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
        app = AppState::create();
        bootWithSocket(*app);
        ASSERT_FALSE(app->socketPath().empty());
        tab = app->newSession(std::string(TARVISH_BUILD_DIR));
        ClaudeCodePeer::Options options;
        options.env = {{"TARVISH_SOCKET", app->socketPath()}, {"TARVISH_SESSION", tab->id}};
        peer = std::make_unique<ClaudeCodePeer>(options);
        // The prompt hook tells the application the prompt and the session's transcript.
        const std::string hook = quoted(std::string(TARVISH_BUILD_DIR) + "/tarvish") + " hook-context";
        peer->writeSettings(JSONValue::object(
            {{"hooks", JSONValue::object({{"UserPromptSubmit",
                                           JSONValue::array({JSONValue::object({{"hooks", JSONValue::array({JSONValue::object(
                                                                                            {{"type", "command"}, {"command", hook}, {"timeout", 60}})})}})})}})}}));
        Status started = peer->start();
        ASSERT_TRUE(started.ok()) << started.error().message;
        chat = app->chats().of(app->session(tab->id)).get();
        // Every list the chat published, to see what showed on the way.
        watch = chat->items.subscribe([this](const std::vector<ChatItem>& items) {
            for (const auto& item : items)
                if (auto* you = std::get_if<ChatItem::You>(&item.kind)) shown.insert(item.id.substr(0, item.id.find('-') + 1) + you->text);
        });
    }
    void TearDown() override {
        watch.disconnect();
        peer.reset();
        if (app) app->shutdown();
    }

    // The chat as "kind:text" lines, ids left out; a work group as its steps' titles and details.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& item : chat->items.get()) {
            if (auto* w = std::get_if<ChatItem::Work>(&item.kind)) {
                for (const auto& s : w->steps) out.push_back("step:" + s.title + "|" + s.detail);
            } else {
                out.push_back(std::string(std::holds_alternative<ChatItem::You>(item.kind) ? "you:" : "claude:") + ChatLog::text(item));
            }
        }
        return out;
    }
    bool showsLast(const std::string& line) const {
        auto l = lines();
        return !l.empty() && l.back() == line;
    }

    std::shared_ptr<AppState> app;
    std::shared_ptr<Session> tab;
    std::unique_ptr<ClaudeCodePeer> peer;
    ChatModel* chat = nullptr;
    sigc::connection watch;
    std::set<std::string> shown;  // "<id prefix>text" of every user entry ever shown
};

TEST_F(ChatEndToEnd, APromptShowsAtOnceThenAsTheTranscriptsEntryWithItsStepAndReply) {
    ASSERT_TRUE(peer->type("Write the marker [[bash echo ran-by-claude]]").ok());
    ASSERT_TRUE(ClaudeCodePeer::turnMainLoopUntil([&] { return showsLast("claude:Done."); }, 60)) << peer->screen();
    EXPECT_TRUE(shown.count("pending-Write the marker [[bash echo ran-by-claude]]")) << "shown at once, before the transcript had it";
    EXPECT_EQ(lines(), (std::vector<std::string>{"you:Write the marker [[bash echo ran-by-claude]]", "step:Run the command|ran-by-claude",
                                                 "claude:Done."}));
    for (const auto& item : chat->items.get()) EXPECT_NE(item.id.rfind("pending-", 0), 0u) << "no provisional copy beside it";
}

TEST_F(ChatEndToEnd, PromptsTypedWhileACommandRunsShowHeldThenAsTheUsers) {
    ASSERT_TRUE(peer->type("Wait for it [[bash sleep 6]]").ok());
    ASSERT_TRUE(ClaudeCodePeer::turnMainLoopUntil(
        [&] {
            auto l = lines();
            return !l.empty() && l.back().rfind("step:Run the command", 0) == 0;
        },
        30))
        << peer->screen();
    ASSERT_TRUE(peer->type("first while busy").ok());
    ClaudeCodePeer::turnMainLoopUntil([] { return false; }, 0.5);
    ASSERT_TRUE(peer->type("second while busy").ok());
    ASSERT_TRUE(ClaudeCodePeer::turnMainLoopUntil(
        [&] { return shown.count("queued-first while busy") && shown.count("queued-second while busy"); }, 10))
        << "held while the command runs\n" << peer->screen();
    ASSERT_TRUE(ClaudeCodePeer::turnMainLoopUntil(
        [&] {
            auto l = lines();
            return std::count(l.begin(), l.end(), "you:first while busy") == 1 && std::count(l.begin(), l.end(), "you:second while busy") == 1 &&
                   peer->finishedTurns() >= 1;
        },
        60))
        << peer->screen();
    ClaudeCodePeer::turnMainLoopUntil([] { return false; }, 1);
    int asTheirs = 0;
    for (const auto& item : chat->items.get()) {
        EXPECT_NE(item.id.rfind("queued-", 0), 0u) << "nothing stays held: " << item.id;
        if (item.id.size() > 2 && item.id.compare(item.id.size() - 2, 2, "-q") == 0) ++asTheirs;
    }
    EXPECT_EQ(asTheirs, 2) << "both arrive as queued commands the user typed";
    captureTranscript(*peer, "queued.jsonl");
}

}  // namespace
}  // namespace tarvish::test
