// Known projects: seeding from Claude Code's real prompt history, remembering folders, and
// opening a project in the right tab.
#include <gtest/gtest.h>

#include <filesystem>

#include "CentralHarness.hpp"
#include "core/BarModel.hpp"
#include "sessions/DetachedTarget.hpp"

using namespace tarvish;
using namespace tarvish::test;
namespace fs = std::filesystem;

namespace {

// The fixture's history with its project paths placed under `root`.
std::string historyUnder(const std::string& root) {
    std::string text = readFile(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/central/history.jsonl");
    // Each pass searches from the start again, so this ends only because `root` itself never holds
    // "@ROOT@"; the 6 is that marker's length.
    for (auto at = text.find("@ROOT@"); at != std::string::npos; at = text.find("@ROOT@"))
        text.replace(at, 6, root);
    return text;
}

// Google Test builds a new fixture object for each test, so no history file carries over from one
// test to the next.
class KnownProjectsTest : public CentralTest {
protected:
    // Seeding finishes later on the main queue, so this turns the queue until the stored flag
    // appears, for 30 seconds at most. A failed ASSERT here leaves only this helper; the calling
    // test goes on.
    void seed() {
        app->seedProjectsFromClaudeHistory();
        ASSERT_TRUE(MainQueue::runUntil([] { return Defaults::shared().getBool("tarvishProjectsSeeded"); }, 30));
    }
    TempDir historyDir;
};

}  // namespace

TEST_F(KnownProjectsTest, SeededFromTheHistoryNewestFirstBelowTheKnownOnes) {
    ProjectDir root;
    root.make("alpha/.git");
    root.make("beta");
    root.make("gamma/.git");
    root.make("gamma/src");
    writeFile(historyDir / "history.jsonl", historyUnder(root.path()));
    // The path must be set before `seed()`, which reads the history from it.
    app->claudeHistory = historyDir / "history.jsonl";
    const std::string k1 = root.make("known1"), k2 = root.make("known2");
    // The last folder remembered goes to the top, so k2 before k1 gives k1, k2. The seeded folders
    // then follow below both.
    app->knownProjects().remember(k2);
    app->knownProjects().remember(k1);

    seed();
    // No session is open while seeding, so folders are taken as named: gamma/src stays itself.
    EXPECT_EQ(app->knownProjects().list(),
              (std::vector<std::string>{k1, k2, root / "gamma/src", root / "beta", root / "alpha"}));
    auto stored = Defaults::shared().get("tarvishProjects");
    ASSERT_TRUE(stored && stored->arrayItems());
    EXPECT_EQ(stored->arrayItems()->size(), 5u);

    // Seeding happens once.
    writeFile(historyDir / "history.jsonl", historyUnder(root.path() + "/again"));
    // `seed()` would prove nothing here, as its flag is already set and the wait would end at
    // once. The rewritten history names other folders, so a second reading would push the count
    // past 5.
    app->seedProjectsFromClaudeHistory();
    MainQueue::drain();
    EXPECT_EQ(app->knownProjects().list().size(), 5u);
}

TEST_F(KnownProjectsTest, AtMostThirtyNewestFirst) {
    ProjectDir root;
    const std::string line = historyUnder(root.path());
    const std::string first = line.substr(0, line.find('\n'));
    std::string history;
    // All 40 lines are copies that differ only in the project path, so their place in the file
    // alone decides which is newest: p40, the last.
    for (int i = 1; i <= 40; ++i) {
        std::string l = first;
        std::string project = root / "alpha";
        // The fixture's first line must name alpha: if `find` came back with npos, `replace` would
        // throw std::out_of_range.
        l.replace(l.find(project), project.size(), root / ("p" + std::to_string(i)));
        history += l + "\n";
    }
    writeFile(historyDir / "history.jsonl", history);
    app->claudeHistory = historyDir / "history.jsonl";
    seed();
    ASSERT_EQ(app->knownProjects().list().size(), 30u);
    EXPECT_EQ(app->knownProjects().list().front(), root / "p40");
    // Forty projects less the ten oldest, p1 to p10, leave p11 as the last entry.
    EXPECT_EQ(app->knownProjects().list().back(), root / "p11");

    // p20 is already among the thirty, so it moves rather than being added, and nothing drops off
    // the end.
    app->knownProjects().remember(root / "p20");
    EXPECT_EQ(app->knownProjects().list().front(), root / "p20") << "a known folder moves to the top";
    EXPECT_EQ(app->knownProjects().list().size(), 30u);
}

TEST_F(KnownProjectsTest, AnUnreadableHistoryStillMarksTheSeeding) {
    // The file is never made. `seed()` still waits for the flag, so a failed read has to set it
    // too, or the wait would time out.
    app->claudeHistory = historyDir / "missing.jsonl";
    seed();
    EXPECT_TRUE(app->knownProjects().list().empty());
}

TEST_F(KnownProjectsTest, RememberingFindsTheWorkingTreeWhereItMayLook) {
    ProjectDir root;
    root.make("repo/.git");
    const std::string deep = root.make("repo/src/lib");
    const std::string plain = root.make("plain/sub");
    open(root.path());  // a tab over everything: the rule lets the state look

    struct Row {
        const char* name;
        std::string path;
        std::optional<std::string> top;  // the new first entry, or none when nothing is stored
    } rows[] = {
        {"inside a working tree: its top", deep, root / "repo"},
        {"no .git up to the home folder: itself", plain, plain},
        {"dots standardised", plain + "/../sub/.", plain},
        {"a missing folder it may look at", root / "gone", std::nullopt},
        {"the home folder", Paths::home(), std::nullopt},
        {"the root", "/", std::nullopt},
        {"a temporary folder", "/tmp/build", std::nullopt},
        {"a worktree", root / "repo/.claude/worktrees/x", std::nullopt},
    };
    // The rows share one list and run in order, so `before` is taken anew for each. The dotted
    // path, plain/sub/../sub/., comes down to the folder the row before it put in front, which
    // therefore stays there.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto before = app->knownProjects().list();
        app->knownProjects().remember(row.path);
        // With no expected top the whole list is compared, so a refused folder may neither be
        // added nor change the order.
        if (row.top)
            EXPECT_EQ(app->knownProjects().list().front(), *row.top);
        else
            EXPECT_EQ(app->knownProjects().list(), before);
    }
}

TEST_F(KnownProjectsTest, WhereItMayNotLookTheFolderIsTakenAsNamed) {
    ProjectDir root;
    root.make("repo/.git");
    // No session: the disk is not looked at, so neither existence nor .git counts.
    app->knownProjects().remember(root / "repo/src");
    EXPECT_EQ(app->knownProjects().list().front(), root / "repo/src");
    // This folder is never created, yet it is stored; with a tab open above it, as in the test
    // before, a missing folder is refused.
    app->knownProjects().remember(root / "not-there");
    EXPECT_EQ(app->knownProjects().list().front(), root / "not-there");
}

TEST_F(KnownProjectsTest, OpeningAProjectPrefersTheTabThatWorksInIt) {
    ProjectDir root;
    const std::string parent = root.make("parent");
    auto a = open(root.make("parent/a"));
    auto b = open(root.make("parent/b"));
    auto outside = app->makeSession("outside-1", root.make("parent/c"));
    // Set before `adopt`, so the state receives the session already marked as one in an outside
    // terminal.
    outside->detached = std::make_shared<DetachedTarget>("tmux", 1);
    app->adopt(outside);

    // Both a and b lie inside the parent. The tab opened last, b, is active and wins; a plain
    // first match would have picked a.
    app->openProject(parent);
    EXPECT_EQ(app->activeId.get(), b->id) << "the active tab works in the parent";
    // With a active, the active tab no longer works in parent/b, which forces the search through
    // the other tabs.
    app->select(*a);
    app->openProject(root / "parent/b");
    EXPECT_EQ(app->activeId.get(), b->id) << "else the first tab that works in it";
    EXPECT_EQ(app->order.get().size(), 2u);

    // The outside session works in exactly this folder, so only its being outside can explain the
    // third tab.
    app->openProject(root / "parent/c");
    EXPECT_EQ(app->order.get().size(), 3u) << "an outside terminal never counts: a new tab";
    auto added = app->session(app->order.get().back());
    EXPECT_EQ(added->project, root / "parent/c");
    // Passes both when no command is pending any more and when the pending one is "claude"; any
    // other command fails.
    EXPECT_EQ(added->pendingCommand.value_or("claude"), "claude");

    EXPECT_EQ(app->openedProjects().size(), 3u) << "own tabs only";
}

TEST_F(KnownProjectsTest, OpeningWithClaudeNeedsARunningClaude) {
    ProjectDir root;
    auto a = open(root.make("a"));
    engine().string("notify");
    MainQueue::drain();
    app->openProjectWithClaude(root / "a");
    EXPECT_EQ(app->order.get().size(), 2u) << "no Claude running in the only tab: a new one";

    // Reports Claude as running in the first tab only. The drain after it lets the state take in
    // the new bar before the project is opened again.
    engine().string("setBar", {a->id, R"({"claudeActive":true,"pinned":[],"contextual":[],"heldTakeovers":0})"});
    MainQueue::drain();
    // Two tabs now work in this folder. The one whose bar shows Claude active is chosen, so the
    // count stays at 2.
    app->openProjectWithClaude(root / "a");
    EXPECT_EQ(app->order.get().size(), 2u);
    EXPECT_EQ(app->activeId.get(), a->id);
}
