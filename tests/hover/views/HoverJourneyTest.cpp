// Select and ask end to end: the application binary on the virtual display, the real Claude Code
// in its tab answering a prompt, and a local stand-in of OpenAI's API that the application
// reaches through its debug origin map. The pointer rests on Claude's reply as a real X pointer,
// a real click locks it; the ask panel is driven over the debug socket: ChatGPT has no key, so
// its key field opens in place and the key is saved, then a question is sent. The stand-in
// receives the selection, cleaned, and the answer stands in a card beside the text. With the
// bubbles on, Claude Haiku is asked instead: the real `claude -p` answers through the scripted
// Messages server and, Claude waiting idle with no chat drawn, the card shows it from the moment
// it is asked; Add to chat then takes a typed key for ChatGPT and shows Claude Haiku's welcome
// the same way; during the next turn the answer's Reply in the chat puts "@Haiku " into Claude
// Code's input.
#include <gtest/gtest.h>

#include <filesystem>

#include "../../support/ProviderServer.hpp"
#include "LockedReply.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Shell.hpp"

using namespace tarvish;
using namespace tarvish::test;
namespace fs = std::filesystem;

namespace {

const std::string openaiKey = "sk-proj-journey" + std::string(20, 'j') + "0777";

// The application started over a real Claude Code peer, Claude asked once in its tab, and the
// pointer resting on the reply until a click locked it.
class HoverJourney : public LockedReply {};

}  // namespace

TEST_F(HoverJourney, ARestedReplyIsLockedAndAskedOfChatGPTWithAKeyAddedInPlace) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ensureGtk();
    ProviderServer openai(ProviderServer::Kind::openai, openaiKey);
    ASSERT_NO_FATAL_FAILURE(startAndLock(false, "claude", {"TARVISH_HTTP_ORIGINS=" + openai.realOrigin() + "=" + openai.base()}));

    // Ask → ChatGPT (no key: its field opens) → the key, saved → the question, sent.
    ASSERT_TRUE(pressed("Ask"));
    ASSERT_TRUE(runUntil([&] { return hover().boolAt("askOpen") == true && !hover()["askPanel"]->isNull(); }, 30));
    ASSERT_TRUE(runUntil([&] { return pressed("ChatGPT"); }, 30));
    ASSERT_TRUE(runUntil([&] { return !hover({{"key", openaiKey}}).stringAt("error"); }, 30)) << "the key field";
    ASSERT_TRUE(hover({{"press", "Save"}}).stringAt("error") == std::nullopt);
    ASSERT_TRUE(runUntil([&] { return hover({{"fill", "Is this the real cause?"}}).stringAt("error") == std::nullopt; }, 20))
        << "the question page after the key was saved";
    ASSERT_TRUE(hover({{"press", "Send"}}).stringAt("error") == std::nullopt);

    // The stand-in hears the cleaned selection; the answer stands in a card beside it.
    auto asked = [&] {
        for (const auto& s : openai.seen())
            if (s.path == "/v1/chat/completions") return s.body;
        return std::string();
    };
    ASSERT_TRUE(runUntil([&] { return !asked().empty(); }, 30));
    EXPECT_NE(asked().find(reply), std::string::npos) << asked();
    for (const char* marker : {"\u25cf " , "\\u25cf "})
        EXPECT_EQ(asked().find(std::string(marker) + reply), std::string::npos) << "the reply's marker stays on the screen";
    EXPECT_NE(asked().find("Is this the real cause?"), std::string::npos);
    ASSERT_TRUE(runUntil([&] { return !hover()["card"]->isNull(); }, 30)) << hover().json();
    auto card = hover()["card"];
    EXPECT_GT(card->numberAt("width").value_or(0), 300);
    EXPECT_TRUE(hover()["locked"]->isNull()) << "sending closed the selection";
    const std::string picture = picturesFolder() + "/hover-journey.png";
    send(JSONValue::object({{"kind", "debug-render"}, {"view", "mainwindow"}, {"path", picture}}));
}

TEST_F(HoverJourney, WithBubblesAndClaudeIdleTheCardShowsTheAnswerFromTheMomentItIsAsked) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ensureGtk();
    ASSERT_NO_FATAL_FAILURE(startAndLock(true, "claude --permission-mode acceptEdits --allowedTools Bash"));

    // Ask → Claude Haiku 5.5 → a question the scripted server answers for that model alone.
    const std::string answer = "Yes, the order of discount and tax is the cause.";
    ASSERT_TRUE(pressed("Ask"));
    ASSERT_TRUE(runUntil([&] { return hover().boolAt("askOpen") == true && !hover()["askPanel"]->isNull(); }, 30));
    ASSERT_TRUE(runUntil([&] { return pressed("Claude Haiku 5.5"); }, 30));
    ASSERT_TRUE(runUntil([&] {
        return hover({{"fill", "Is this the real cause? [[as claude-haiku-5-5 " + answer + "]]"}}).stringAt("error") == std::nullopt;
    }, 10)) << "the question page";
    ASSERT_TRUE(hover({{"press", "Send"}}).stringAt("error") == std::nullopt);

    // Claude waits idle, so the chat is not drawn: the card says at once that the answer is
    // coming, then shows it.
    ASSERT_TRUE(runUntil([&] { return !hover()["card"]->isNull(); }, 5)) << hover().json();
    EXPECT_EQ(hover().boolAt("answerPending"), std::optional<bool>(true)) << hover().json();
    auto kept = [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(peer().home() + "/.tarvish/asked", ec))
            if (e.path().extension() == ".json" && readFile(e.path().string()).find(answer) != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(runUntil(kept, 90)) << "the Claude guest's answer was not kept";
    bool modelAsked = false;
    for (const auto& r : peer().requests())
        if (auto body = r["body"]; body && body->json().find("claude-haiku-5-5") != std::string::npos) modelAsked = true;
    EXPECT_TRUE(modelAsked) << "the guest ran as claude-haiku-5-5";
    EXPECT_TRUE(runUntil([&] { return hover().stringOr("answer") == answer; }, 10)) << hover().json();
    EXPECT_EQ(hover().boolAt("answerPending"), std::optional<bool>(false));
    EXPECT_TRUE(hover()["locked"]->isNull()) << "sending closed the selection";
    const std::string picture = picturesFolder() + "/hover-journey-bubbles-idle.png";
    EXPECT_EQ(send(JSONValue::object({{"kind", "debug-snapshot"}, {"path", picture}})), R"({"ok":true})");
    ASSERT_TRUE(pressed("Close")) << hover().json();
    ASSERT_TRUE(runUntil([&] { return hover()["card"]->isNull(); }, 5));

    // Add to chat: ChatGPT has no key, so its key field opens and takes what the user types.
    ASSERT_EQ(DebugSocket{socket}.click("Add to chat"), R"({"ok":true})");
    ASSERT_TRUE(runUntil([&] { return DebugSocket{socket}.click("ChatGPT") == R"({"ok":true})"; }, 10));
    std::string id = appWindow(static_cast<int>(pid));
    ASSERT_FALSE(id.empty());
    auto focused = [&] {
        auto list = JSONValue::parse(send(JSONValue::object({{"kind", "debug-windows"}})));
        for (const auto& w : list && list->arrayItems() ? *list->arrayItems() : JSONValue::Array())
            if (w.stringOr("title") == "Tarvish" && w["focus"] && !w["focus"]->isNull()) return *w["focus"];
        return JSONValue();
    };
    ASSERT_TRUE(runUntil([&] { return focused().stringOr("type") == "GtkText"; }, 5)) << focused().json();
    ASSERT_TRUE(xdotool({"type", "--window", id, "--delay", "30", "sk-typed"}));
    EXPECT_TRUE(runUntil([&] { return focused().stringOr("text") == "sk-typed"; }, 10)) << focused().json();
    xdotool({"key", "--window", id, "Escape"});

    // Claude Haiku joins the chat; its welcome shows on the card at once, Claude still idle.
    ASSERT_TRUE(runUntil([&] {
        if (DebugSocket{socket}.click("Claude Haiku 5.5") == R"({"ok":true})") return true;
        DebugSocket{socket}.click("Add to chat");
        return false;
    }, 10));
    EXPECT_TRUE(runUntil([&] { return !hover()["card"]->isNull(); }, 5)) << hover().json();
    // The scripted server greets with what the chat it reads asks it to say.
    EXPECT_TRUE(runUntil([&] {
        const JSONValue h = hover();
        return h.boolAt("answerPending") == std::optional<bool>(false) && !h.stringOr("answer").empty() &&
               h.stringOr("answer") != answer;
    }, 90)) << hover().json();
    ASSERT_TRUE(pressed("Close")) << hover().json();

    // The chat shows while Claude works: Reply on the answer's bubble puts "@Haiku " into Claude
    // Code's input box, where the user goes on typing the reply.
    DebugSocket{socket}.typeLine("Run the tests [[bash timeout 40 tail -f /dev/null]]");
    ASSERT_TRUE(runUntil([&] { return pressed("Reply"); }, 30)) << "no Reply in the chat: " << hover().json();
    auto typed = [&] {
        auto rows = JSONValue::parse(send(JSONValue::object({{"kind", "debug-screen"}})));
        for (const auto& row : rows && rows->arrayItems() ? *rows->arrayItems() : JSONValue::Array())
            if (row.string().value_or("").rfind("\u276f @Haiku", 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(runUntil(typed, 10)) << send(JSONValue::object({{"kind", "debug-screen"}}));
}

// Copy and Copy as is put the locked reply on the X clipboard, where another program reads it:
// Copy without the reply's marker, as is with everything the selection holds. The bar says so.
TEST_F(HoverJourney, CopyAndCopyAsIsPutTheLockedReplyOnTheXClipboard) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ensureGtk();
    ASSERT_NO_FATAL_FAILURE(startAndLock(false, "claude"));
    auto copied = [] { return xClipboard().value_or(""); };
    auto toast = [&] { return bar().stringOr("toast"); };

    ASSERT_TRUE(pressed("Copy"));
    EXPECT_TRUE(runUntil([&] { return toast() == "Copied"; }, 5)) << toast();
    ASSERT_TRUE(runUntil([&] { return copied().find(reply) != std::string::npos; }, 10)) << copied();
    EXPECT_EQ(copied().find("\u25cf"), std::string::npos) << "Copy cleans the marker away: " << copied();
    EXPECT_EQ(copied().find("\u23fa"), std::string::npos) << copied();
    EXPECT_TRUE(hover()["locked"]->isNull()) << "copying closed the selection";

    // Something else on the clipboard first, so that the next copy is seen arriving.
    // (xclip stays behind to serve it: its output goes nowhere, or the run would wait for it.)
    ASSERT_EQ(Shell::runArgv({"sh", "-c", "printf before | xclip -selection clipboard >/dev/null 2>&1"}).status, 0);
    ASSERT_TRUE(runUntil([&] { return copied() == "before"; }, 5));
    ASSERT_NO_FATAL_FAILURE(lockReply(3));
    ASSERT_TRUE(pressed("Copy as is")) << hover().json();
    EXPECT_TRUE(runUntil([&] { return toast() == "Copied as is"; }, 5)) << toast();
    ASSERT_TRUE(runUntil([&] { return copied().find(reply) != std::string::npos; }, 10)) << copied();
}
