// A session's own reactions to its terminal: folder and title reports, the pending command,
// typing text into it.
#include "sessions/Session.hpp"

#include <gtest/gtest.h>

#include "platform/MainQueue.hpp"
#include "sessions/DetachedTarget.hpp"

using namespace tarvish;

namespace {

std::shared_ptr<Session> makeSession(std::optional<std::string> command = std::nullopt) {
    auto s = std::make_shared<Session>("s-1", "/srv/code/app", std::weak_ptr<AppState>(), std::move(command));
    s->configureTerminal();
    return s;
}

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
    MainQueue::drain();
    EXPECT_EQ(s->cwd.get(), "/srv/code/app/my dir");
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
    EXPECT_EQ(s->title.get(), "app");
}

TEST(Session, PasteIsBracketedWhenTheShellAskedForIt) {
    auto s = makeSession();
    s->paste("a\nb");
    EXPECT_EQ(term(*s).sent, "a\nb");
    term(*s).sent.clear();
    term(*s).bracketed = true;
    s->paste("a\nb");
    EXPECT_EQ(term(*s).sent, "\x1b[200~a\nb\x1b[201~");

    s->detached = std::make_shared<DetachedTarget>("tmux", 1);
    term(*s).sent.clear();
    s->paste("hello");
    EXPECT_EQ(term(*s).sent, "") << "an outside terminal's session types there, not into its own view";
}
