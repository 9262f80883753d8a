// The real Claude Code submits a prompt: the hook tool and a plugin's hook both send it to the
// application's socket; the prompt is handled once, one copy carries the extra context, and the
// context reaches Claude Code's transcript and the model.
#include <gtest/gtest.h>

#include <memory>

#include "../support/ClaudeCodePeer.hpp"
#include "CentralHarness.hpp"
#include "app/AppState.hpp"
#include "app/PromptRoad.hpp"
#include "app/SocketServer.hpp"
#include "chat/ChatModel.hpp"
#include "chat/ChatModels.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::test {
namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

TEST(PromptRoadEndToEnd, TheContextReachesTheTranscriptOnceForTwoCopies) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    auto app = AppState::create();
    bootWithSocket(*app);
    ASSERT_FALSE(app->socketPath().empty());

    const std::string marker = "The user saved the key OPENAI_API_KEY in .env.local.";
    ClaudeCodePeer::Options options;
    auto tab = app->newSession(std::string(TARVISH_BUILD_DIR));
    app->queueForClaude(tab->id, marker);
    options.env = {{"TARVISH_SOCKET", app->socketPath()}, {"TARVISH_SESSION", tab->id}};
    ClaudeCodePeer peer(options);

    const std::string answers = peer.root() + "/answers.jsonl";
    const std::string script = std::string(TARVISH_SOURCE_DIR) + "/tests/peers/hook-answer.js";
    const std::string settingsCopy =
        quoted(std::string(TARVISH_BUILD_DIR) + "/tarvish") + " hook-context | node " + quoted(script) + " tee " + quoted(answers) + " settings";
    const std::string pluginCopy = "node " + quoted(script) + " plugin " + quoted(answers);
    auto hook = [](const std::string& command) {
        return JSONValue::object({{"type", "command"}, {"command", command}, {"timeout", 60}});
    };
    peer.writeSettings(JSONValue::object(
        {{"hooks", JSONValue::object({{"UserPromptSubmit",
                                       JSONValue::array({JSONValue::object(
                                           {{"hooks", JSONValue::array({hook(settingsCopy), hook(pluginCopy)})}})})}})}}));

    Status started = peer.start();
    ASSERT_TRUE(started.ok()) << started.error().message;
    ASSERT_TRUE(peer.type("Add a login page [[say Done.]]").ok());
    ASSERT_TRUE(ClaudeCodePeer::turnMainLoopUntil([&] { return peer.finishedTurns() >= 1 || !peer.running(); }, 60)) << peer.screen();

    // Both copies answered; one carries the context, the other is empty.
    auto lines = ClaudeCodePeer::readJsonLines(answers);
    ASSERT_EQ(lines.size(), 2u) << peer.screen();
    std::vector<std::string> withContext, empty;
    for (const auto& line : lines) {
        const std::string answer = line.stringOr("answer");
        (answer.empty() ? empty : withContext).push_back(line.stringOr("copy"));
        if (!answer.empty()) {
            auto parsed = JSONValue::parse(answer);
            ASSERT_TRUE(parsed) << answer;
            auto output = (*parsed)["hookSpecificOutput"];
            ASSERT_TRUE(output) << answer;
            EXPECT_EQ(output->stringOr("hookEventName"), "UserPromptSubmit");
            EXPECT_EQ(output->stringOr("additionalContext"),
                      std::string(PromptRoad::computerRule) + "\n" + PromptRoad::queuedLead + marker);
        }
    }
    EXPECT_EQ(withContext.size(), 1u);
    EXPECT_EQ(empty.size(), 1u);
    // The prompt showed at once as a provisional entry; once the chat has read the transcript
    // it shows the transcript's entry instead, never both.
    auto& chat = *app->chats().of(app->session(tab->id));
    ASSERT_FALSE(chat.items.get().empty());
    ASSERT_TRUE(ClaudeCodePeer::turnMainLoopUntil(
        [&] { return !chat.items.get().empty() && chat.items.get().front().id.rfind("pending-", 0) != 0; }, 10))
        << "the transcript's entry replaces the provisional one";
    std::vector<std::string> yours;
    for (const auto& item : chat.items.get())
        if (auto* you = std::get_if<ChatItem::You>(&item.kind)) yours.push_back(you->text);
    EXPECT_EQ(yours, std::vector<std::string>{"Add a login page [[say Done.]]"}) << "one chat entry for the prompt";
    EXPECT_TRUE(app->takeForClaude(tab->id).empty()) << "the queue went into the answer";

    // The context is in the transcript Claude Code wrote, and reached the model.
    bool inTranscript = false;
    for (const auto& line : peer.transcript())
        if (line.json().find("OPENAI_API_KEY in .env.local") != std::string::npos) inTranscript = true;
    EXPECT_TRUE(inTranscript);
    bool sent = false;
    for (const auto& request : peer.requests())
        if (request.json().find("OPENAI_API_KEY in .env.local") != std::string::npos) sent = true;
    EXPECT_TRUE(sent);

    app->shutdown();
}

}  // namespace
}  // namespace tarvish::test
