// The real-peer harness itself, end to end: the real Claude Code command line, a recording hook
// on every event, one text turn and one Bash turn against the scripted Messages server. What it
// checks is what the other end-to-end tests rely on: the hooks arrive in order with the fields
// Claude Code really sends, the Bash call really runs, and the transcript and history are written.
//
// With TARVISH_CAPTURE_DIR set, the run's raw files are copied there (tests/peers/make-fixtures
// turns them into tests/fixtures/claude-code/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "../TestSupport.hpp"
#include "ClaudeCodePeer.hpp"

using tarvish::JSONValue;
using tarvish::test::ClaudeCodePeer;

namespace {

std::vector<JSONValue> ofEvent(const std::vector<JSONValue>& hooks, const std::string& event) {
    std::vector<JSONValue> out;
    for (const auto& h : hooks)
        if (h.stringOr("hook_event_name") == event) out.push_back(h);
    return out;
}

void capture(const ClaudeCodePeer& peer, const std::string& hooksFile, const std::string& name) {
    const char* base = std::getenv("TARVISH_CAPTURE_DIR");
    if (!base || !*base) return;
    namespace fs = std::filesystem;
    const std::string dir = std::string(base) + "/" + name;
    fs::create_directories(dir);
    auto copy = [&](const std::string& from, const std::string& name) {
        fs::copy_file(from, dir + "/" + name, fs::copy_options::overwrite_existing);
    };
    copy(hooksFile, "hooks.jsonl");
    copy(*peer.transcriptPath(), "transcript.jsonl");
    copy(peer.claudeDir() + "/history.jsonl", "history.jsonl");
    copy(peer.root() + "/requests.jsonl", "requests.jsonl");
    tarvish::test::writeFile(dir + "/paths.json",
                             JSONValue::object({{"root", peer.root()},
                                                {"home", peer.home()},
                                                {"project", peer.project()},
                                                {"apiKey", peer.apiKey()},
                                                {"version", ClaudeCodePeer::version()}})
                                 .json());
}

}  // namespace

TEST(ClaudeCodePeer, TextAndBashTurnsFireEveryHookAndWriteTheTranscript) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ClaudeCodePeer peer;
    const std::string hooksFile = peer.root() + "/hooks.jsonl";
    peer.writeSettings(ClaudeCodePeer::recordingHooks(hooksFile));

    auto started = peer.start();
    ASSERT_TRUE(started) << started.error().message;
    auto text = peer.prompt("Start the site [[say Open http://localhost:3000 to see it.]]");
    ASSERT_TRUE(text) << text.error().message;
    auto bash = peer.prompt("Write the marker [[bash echo ran-by-claude > marker.txt]]");
    ASSERT_TRUE(bash) << bash.error().message;
    auto ended = peer.exit();
    ASSERT_TRUE(ended) << ended.error().message;

    // The tool call really ran, in the project folder.
    EXPECT_EQ(tarvish::test::readFile(peer.project() + "/marker.txt"), "ran-by-claude\n");

    auto hooks = ClaudeCodePeer::readJsonLines(hooksFile);
    std::vector<std::string> order;
    for (const auto& h : hooks) order.push_back(h.stringOr("hook_event_name"));
    const std::vector<std::string> expected = {"SessionStart", "UserPromptSubmit", "Stop",      "UserPromptSubmit",
                                               "PreToolUse",   "PostToolUse",      "Stop",      "SessionEnd"};
    EXPECT_EQ(order, expected);

    // Every payload names the same session, its transcript and the project folder.
    const auto transcriptPath = peer.transcriptPath();
    ASSERT_TRUE(transcriptPath);
    std::set<std::string> sessions;
    for (const auto& h : hooks) {
        SCOPED_TRACE(h.stringOr("hook_event_name"));
        sessions.insert(h.stringOr("session_id"));
        EXPECT_EQ(h.stringOr("transcript_path"), *transcriptPath);
        EXPECT_EQ(h.stringOr("cwd"), peer.project());
    }
    EXPECT_EQ(sessions.size(), 1u);

    auto start = ofEvent(hooks, "SessionStart");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].stringOr("source"), "startup");
    auto prompts = ofEvent(hooks, "UserPromptSubmit");
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].stringOr("prompt"), "Start the site [[say Open http://localhost:3000 to see it.]]");
    auto pre = ofEvent(hooks, "PreToolUse");
    ASSERT_EQ(pre.size(), 1u);
    EXPECT_EQ(pre[0].stringOr("tool_name"), "Bash");
    EXPECT_EQ(pre[0]["tool_input"]->stringOr("command"), "echo ran-by-claude > marker.txt");
    auto post = ofEvent(hooks, "PostToolUse");
    ASSERT_EQ(post.size(), 1u);
    EXPECT_EQ(post[0].stringOr("tool_use_id"), pre[0].stringOr("tool_use_id"));
    EXPECT_TRUE(post[0]["tool_response"].has_value());
    auto stops = ofEvent(hooks, "Stop");
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].stringOr("last_assistant_message"), "Open http://localhost:3000 to see it.");
    EXPECT_EQ(stops[1].stringOr("last_assistant_message"), "Done.");

    // The transcript holds both prompts, the answer text, the tool call and its result.
    bool sawText = false, sawToolUse = false, sawToolResult = false;
    for (const auto& line : peer.transcript()) {
        auto content = line["message"] ? (*line["message"])["content"] : std::nullopt;
        if (!content || !content->arrayItems()) continue;
        for (const auto& block : *content->arrayItems()) {
            auto type = block.stringOr("type");
            if (type == "text" && block.stringOr("text") == "Open http://localhost:3000 to see it.") sawText = true;
            if (type == "tool_use" && block.stringOr("name") == "Bash") sawToolUse = true;
            if (type == "tool_result") sawToolResult = true;
        }
    }
    EXPECT_TRUE(sawText);
    EXPECT_TRUE(sawToolUse);
    EXPECT_TRUE(sawToolResult);
    EXPECT_EQ(peer.finishedTurns(), 2);

    auto history = peer.history();
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[0].stringOr("display"), "Start the site [[say Open http://localhost:3000 to see it.]]");
    EXPECT_EQ(history[0].stringOr("project"), peer.project());

    // The main turn requests offered tools and went to the scripted server, nowhere else.
    bool sawToolRequest = false;
    for (const auto& r : peer.requests())
        if (r["body"] && (*r["body"])["tools"]) sawToolRequest = true;
    EXPECT_TRUE(sawToolRequest);

    capture(peer, hooksFile, "session");
}

// A Bash call that needs the user's yes: Claude Code shows its permission dialog, tells the
// hooks (Notification "permission_prompt", PermissionRequest), and runs the command once it is
// answered.
TEST(ClaudeCodePeer, PermissionDialogNotifiesHooksAndRunsAfterYes) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    ClaudeCodePeer::Options options;
    options.args = {"--permission-mode", "default"};
    ClaudeCodePeer peer(options);
    const std::string hooksFile = peer.root() + "/hooks.jsonl";
    peer.writeSettings(ClaudeCodePeer::recordingHooks(hooksFile));
    auto started = peer.start();
    ASSERT_TRUE(started) << started.error().message;

    ASSERT_TRUE(peer.type("Build it [[bash mkdir -p build && touch build/out]]"));
    ASSERT_TRUE(ClaudeCodePeer::waitUntil([&] { return peer.screen().find("Do you want to proceed?") != std::string::npos; }, 20))
        << peer.screen();
    ASSERT_TRUE(ClaudeCodePeer::waitUntil(
        [&] { return !ofEvent(ClaudeCodePeer::readJsonLines(hooksFile), "Notification").empty(); }, 10));
    EXPECT_FALSE(std::filesystem::exists(peer.project() + "/build/out"));
    const int before = peer.finishedTurns();
    ASSERT_TRUE(peer.key("Enter"));  // "1. Yes" is chosen
    ASSERT_TRUE(ClaudeCodePeer::waitUntil([&] { return peer.finishedTurns() > before; }, 20)) << peer.screen();
    EXPECT_TRUE(std::filesystem::exists(peer.project() + "/build/out"));

    auto hooks = ClaudeCodePeer::readJsonLines(hooksFile);
    auto notes = ofEvent(hooks, "Notification");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].stringOr("notification_type"), "permission_prompt");
    EXPECT_FALSE(notes[0].stringOr("message").empty());
    auto asks = ofEvent(hooks, "PermissionRequest");
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].stringOr("tool_name"), "Bash");
    EXPECT_EQ(ofEvent(hooks, "PostToolUse").size(), 1u);

    ASSERT_TRUE(peer.exit());
    capture(peer, hooksFile, "permission");
}
