// A session's own reactions to its terminal: folder and title reports, the pending command,
// typing text into it.
#include "sessions/Session.hpp"

#include <gtest/gtest.h>

#include "platform/MainQueue.hpp"
#include "sessions/DetachedTarget.hpp"

using namespace tarvish;

namespace {

// The context is an empty weak_ptr, so these tests run the session with no tab table or engine
// behind it. configureTerminal has to come before a test calls the terminal's onFolder or onTitle,
// which stand for reports from the shell.
std::shared_ptr<Session> makeSession(std::optional<std::string> command = std::nullopt) {
    auto s = std::make_shared<Session>("s-1", "/srv/code/app", std::weak_ptr<SessionContext>(), std::move(command));
    s->configureTerminal();
    return s;
}

// The cast is unchecked: it holds only as long as the session's terminal really is a
// HeadlessTerminal, and any other type here would be undefined behaviour.
HeadlessTerminal& term(Session& s) { return static_cast<HeadlessTerminal&>(*s.terminal); }

}  // namespace

TEST(Session, StartsInItsProject) {
    auto s = makeSession();
    EXPECT_EQ(s->cwd.get(), "/srv/code/app");
    EXPECT_EQ(s->title.get(), "app");
    EXPECT_FALSE(s->exited.get());
}

TEST(Session, ThePendingCommandIsTypedOnceAtTheFirstFolderReport) {
    auto s = makeSession("claude");
    s->terminal->onFolder(std::string("file://host/srv/code/app/my%20dir"));
    // Drained before the checks, so that whatever the report left on the main queue has run.
    MainQueue::drain();
    EXPECT_EQ(s->cwd.get(), "/srv/code/app/my dir");
    // Ctrl-U goes first and clears whatever already stands on the shell's line. The literal is
    // split because "\x15c" would be read as one longer hex escape.
    EXPECT_EQ(term(*s).sent, "\x15" "claude\r");
    EXPECT_FALSE(s->pendingCommand);

    s->terminal->onFolder(std::string("file://host/srv"));
    MainQueue::drain();
    EXPECT_EQ(term(*s).sent, "\x15" "claude\r") << "only once";
    EXPECT_EQ(s->cwd.get(), "/srv");
}

TEST(Session, AFolderReportThatIsNoUrlStillTypesTheCommand) {
    auto s = makeSession("npm test");
    s->terminal->onFolder(std::string("not a url"));
    MainQueue::drain();
    // The report gives no path, so the folder keeps its starting value, yet it still counts as the
    // sign that the shell is ready for the command.
    EXPECT_EQ(s->cwd.get(), "/srv/code/app");
    EXPECT_EQ(term(*s).sent, "\x15" "npm test\r");
}

TEST(Session, AnEmptyTitleShowsTheFolderName) {
    auto s = makeSession();
    s->terminal->onTitle("vim notes.md");
    MainQueue::drain();
    EXPECT_EQ(s->title.get(), "vim notes.md");
    s->terminal->onTitle("");
    MainQueue::drain();
    // The fallback is the last part of the current folder: /srv/code/app gives "app".
    EXPECT_EQ(s->title.get(), "app");
}

TEST(Session, PasteIsBracketedWhenTheShellAskedForIt) {
    auto s = makeSession();
    s->paste("a\nb");
    EXPECT_EQ(term(*s).sent, "a\nb");
    term(*s).sent.clear();
    // Stands for the shell having turned bracketed paste on; the same text is now wrapped in the
    // start and end markers.
    term(*s).bracketed = true;
    s->paste("a\nb");
    EXPECT_EQ(term(*s).sent, "\x1b[200~a\nb\x1b[201~");

    s->detached = std::make_shared<DetachedTarget>("tmux", 1);
    term(*s).sent.clear();
    s->paste("hello");
    EXPECT_EQ(term(*s).sent, "") << "an outside terminal's session types there, not into its own view";
}

TEST(Session, QueueForClaudeKeepsTheNewestTwentyAndReplacesTheNewestMatch) {
    auto s = makeSession();
    // Notes 0 to 21 go in and the cap is 20, so notes 2 to 21 are left.
    for (int i = 0; i < 22; ++i) s->queueForClaude("note " + std::to_string(i));
    ASSERT_EQ(s->forClaude.size(), 20u);
    EXPECT_EQ(s->forClaude.front(), "note 2") << "the oldest two were dropped";

    // Called only to empty the queue; the notes it returns are dropped.
    s->takeForClaude();
    for (const char* text : {"state: a", "other", "state: b"}) s->queueForClaude(text);
    // With position 0, rfind can match only at the very start, which makes this a starts-with
    // test.
    auto isState = [](const std::string& t) { return t.rfind("state:", 0) == 0; };
    // The newest match, "state: b", is also the last entry, so the result is the same whether the
    // new text takes its place or goes to the end.
    s->replaceForClaude("state: c", isState);
    EXPECT_EQ(s->takeForClaude(), (std::vector<std::string>{"state: a", "other", "state: c"}))
        << "only the newest match went";
    EXPECT_TRUE(s->forClaude.empty()) << "taking empties the queue";
    s->replaceForClaude("first", isState);
    EXPECT_EQ(s->takeForClaude(), std::vector<std::string>{"first"}) << "no match: the text is queued all the same";
}

TEST(Session, TranscriptPathPrefersTheFollowedFileOverTheHooksOne) {
    auto s = makeSession();
    EXPECT_EQ(s->transcriptPath(), std::nullopt);
    s->hookTranscript = "/t/hook.jsonl";
    EXPECT_EQ(s->transcriptPath(), std::optional<std::string>("/t/hook.jsonl"));
    // Both paths are set from here on, which is what shows the order of preference.
    s->followedTranscript = "/t/followed.jsonl";
    EXPECT_EQ(s->transcriptPath(), std::optional<std::string>("/t/followed.jsonl"));
}
