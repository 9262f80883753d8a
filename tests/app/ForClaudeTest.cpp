// Messages for Claude: the per-session queue, the state line of Claude's bar question and the
// user's own messages of a session.
#include "PromptsHarness.hpp"

namespace tarvish::test {
namespace {

// Adds nothing to PromptsTest; the name only groups these tests, which work on the inherited app
// and open their tabs with open().
class ForClaudeTest : public PromptsTest {};

TEST_F(ForClaudeTest, TheQueueKeepsTheNewest20InOrder) {
    const std::string s1 = open()->id;
    // Twenty-one notes go into a queue that holds 20, so "note 1" drops out and the take begins at
    // "note 2".
    for (int i = 1; i <= 21; ++i) app->queueForClaude(s1, "note " + std::to_string(i));
    auto texts = app->takeForClaude(s1);
    ASSERT_EQ(texts.size(), 20u);
    EXPECT_EQ(texts.front(), "note 2");
    EXPECT_EQ(texts.back(), "note 21");
    // Taking hands over the whole queue and empties it. An id that never had a queue gives an
    // empty list too, not a failure.
    EXPECT_TRUE(app->takeForClaude(s1).empty()) << "a take right after a take";
    EXPECT_TRUE(app->takeForClaude("never-queued").empty());
}

TEST_F(ForClaudeTest, ReplaceRemovesOnlyTheNewestMatch) {
    const std::string s2 = open()->id;
    const std::string s3 = open()->id;
    app->queueForClaude(s2, "helper stopped: a");
    app->queueForClaude(s2, "user saved a key");
    app->queueForClaude(s2, "helper stopped: b");
    // rfind with start 0 is a prefix test, so the predicate accepts both "a" and "b". Only "b",
    // the newer one, goes; the older match stays in the queue.
    app->replaceForClaude(s2, "helper stopped: c", [](const std::string& t) { return t.rfind("helper stopped", 0) == 0; });
    EXPECT_EQ(app->takeForClaude(s2),
              (std::vector<std::string>{"helper stopped: a", "user saved a key", "helper stopped: c"}));
    // The predicate accepts everything, but this tab's queue is empty, so the text has to be
    // queued even without a match.
    app->replaceForClaude(s3, "first", [](const std::string&) { return true; });
    EXPECT_EQ(app->takeForClaude(s3), std::vector<std::string>{"first"}) << "nothing to replace: just queued";
}

TEST_F(ForClaudeTest, AskSummaryByState) {
    struct Row {
        const char* name;
        JSONValue record;
        bool macOnly;
        std::string expected;
    };
    // Builds a record as the script would hand it over. An empty why has to leave no empty
    // parentheses, as the "failed" row shows.
    auto rec = [](std::string state, std::string why = "", bool pinned = false) {
        return JSONValue::object({{"question", "Open the app?"}, {"state", state}, {"why", why}, {"pinned", pinned}});
    };
    // The why text shows up for running, done and timed out, and is left out for showing and
    // cancelled. The computer-only sentence belongs to showing alone: the waiting row sets macOnly
    // and gets none. In the last row a numeric question reads as empty text and a pinned that is
    // not a boolean counts as false.
    const std::vector<Row> rows = {
        {"showing, pinned, computer only", rec("showing", "", true), true,
         "ON SCREEN NOW: \"Open the app?\" (pinned). On the computer only, not on the phone (it does something on the computer's screen)"},
        {"showing", rec("showing", "why not shown"), false, "ON SCREEN NOW: \"Open the app?\""},
        {"waiting", rec("waiting"), true, "NOT ON SCREEN YET: \"Open the app?\" shows when the user stops typing or closes the form"},
        {"running", rec("running", "npm run dev"), false, "NOT ON SCREEN: the user tapped \"Open the app?\"; it is running now (npm run dev)"},
        {"done", rec("done", "saved"), false, "NOT ON SCREEN: the user tapped \"Open the app?\"; it finished (saved)"},
        {"failed without why", rec("failed"), false, "NOT ON SCREEN: the user tapped \"Open the app?\"; it failed"},
        {"cancelled", rec("cancelled", "ignored"), false, "NOT ON SCREEN: the user cancelled \"Open the app?\""},
        {"timed out", rec("timed out", "10 min"), false, "NOT ON SCREEN: \"Open the app?\" went away by itself (10 min)"},
        {"no state", JSONValue::object({{"question", "Open the app?"}}), false, "NOT ON SCREEN: \"Open the app?\" was cleared"},
        {"wrong types", JSONValue::object({{"question", 3}, {"state", "showing"}, {"pinned", "yes"}}), false, "ON SCREEN NOW: \"\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AppState::askSummary(row.record, row.macOnly), row.expected);
    }
}

// The user's messages come from the phone link's chat of the session; they are read again only
// when the transcript's size changed.
TEST_F(ForClaudeTest, UserMessagesAreReadAgainWhenTheTranscriptGrows) {
    auto s = open();
    // Without a transcript path nothing is cached, so userTexts stays unset and the first path
    // that arrives leads to a real read.
    EXPECT_TRUE(app->userMessageTexts(s->id).empty()) << "no transcript known";
    EXPECT_FALSE(s->userTexts);
    const std::string transcript = project / "t.jsonl";
    writeFile(transcript, "{\"type\":\"user\"}\n");
    s->hookTranscript = transcript;
    app->userMessageTexts(s->id);
    // The 15 characters of the line plus its newline make 16 bytes, the size stored with the
    // cached texts.
    EXPECT_EQ(s->userTexts.value().size, 16u);
    // Planted text that no read could produce: getting it back proves the cache was used.
    s->userTexts->texts = {"kept while the size stays"};
    EXPECT_EQ(app->userMessageTexts(s->id), std::vector<std::string>{"kept while the size stays"});
    // Three more bytes, "{}" and a newline, take the size from 16 to 19, which makes the planted
    // text stale.
    writeFile(transcript, readFile(transcript) + "{}\n");
    EXPECT_TRUE(app->userMessageTexts(s->id).empty()) << "read again (the phone link is off: no messages)";
    EXPECT_EQ(s->userTexts.value().size, 19u);
}

}  // namespace
}  // namespace tarvish::test
