// The table of open sessions: lookups, the tab order and recency, the outside terminals'
// questions, Claude's flag from the bars, and the privacy rule over the open projects.
#include "sessions/SessionTable.hpp"

#include <gtest/gtest.h>

#include "core/BarModel.hpp"
#include "sessions/DetachedTarget.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"
#include "../TestSupport.hpp"

using namespace tarvish;
using tarvish::test::TempDir;

namespace {

// A session as the application's own tab: detached stays unset, and the context pointer is empty,
// so these tests use the table without a running session world.
std::shared_ptr<Session> tab(const std::string& id, const std::string& project) {
    return std::make_shared<Session>(id, project, std::weak_ptr<SessionContext>());
}

// The same session with a detached target, which is what makes the table treat it as an outside
// terminal.
std::shared_ptr<Session> outside(const std::string& id, const std::string& project) {
    auto s = tab(id, project);
    s->detached = std::make_shared<DetachedTarget>("tmux", 1);
    return s;
}

std::vector<std::string> idsOf(const std::vector<std::shared_ptr<Session>>& sessions) {
    std::vector<std::string> ids;
    for (const auto& s : sessions) ids.push_back(s->id);
    return ids;
}

}  // namespace

TEST(SessionTable, AdoptsLooksUpAndDropsSessionsWithTheirControllers) {
    SessionTable table;
    EXPECT_TRUE(table.empty());
    // b is made and adopted before a, so the expected order a, b below can only come from sorting
    // by id, not from the order of adoption.
    auto b = tab("b", "/srv/b");
    auto a = tab("a", "/srv/a");
    auto controller = std::make_shared<SessionUI>(a);
    table.adopt(b);
    table.adopt(a, controller);
    // Adopting null is ignored: the size below stays 2.
    table.adopt(nullptr);

    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.session("a"), a);
    EXPECT_EQ(table.ui("a"), controller);
    EXPECT_EQ(table.ui("b"), nullptr) << "adopted without a controller";
    EXPECT_EQ(table.session("nope"), nullptr);
    EXPECT_EQ(idsOf(table.allSessions()), (std::vector<std::string>{"a", "b"})) << "by id";
    EXPECT_EQ(table.allUis().size(), 1u);

    table.drop("a");
    EXPECT_EQ(table.session("a"), nullptr);
    EXPECT_EQ(table.ui("a"), nullptr);
    EXPECT_EQ(idsOf(table.allSessions()), std::vector<std::string>{"b"});
    // Dropping an unknown id changes nothing.
    table.drop("nope");
    EXPECT_EQ(table.size(), 1u);
}

TEST(SessionTable, ActivatingKeepsTheMostRecentFirstAndForgettingRemovesATab) {
    SessionTable table;
    for (const char* id : {"a", "b", "c"}) table.adopt(tab(id, "/srv"));
    table.order.set({"a", "b", "c"});
    int recentChanges = 0;
    // Counts how often the recent list is published. The lambda holds the counter by reference and
    // the table outlives it, so the connection is cut at the end of the test.
    auto watch = table.recentTabs.changed().connect([&](const auto&) { ++recentChanges; });

    struct Step {
        const char* activate;
        std::vector<std::string> recent;
        // The running total since the start, not the changes of this step alone.
        int changes;
    };
    // Activating moves an id to the front without repeating it: with c, b, a in the list,
    // activating a gives a, c, b.
    const Step steps[] = {
        {"a", {"a"}, 1},
        {"b", {"b", "a"}, 2},
        {"b", {"b", "a"}, 2},  // already first: nothing published
        {"c", {"c", "b", "a"}, 3},
        {"a", {"a", "c", "b"}, 4},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.activate);
        table.markActive(step.activate);
        EXPECT_EQ(table.activeId.get(), std::optional<std::string>(step.activate));
        EXPECT_EQ(table.active(), table.session(step.activate));
        EXPECT_EQ(table.recentTabs.get(), step.recent);
        EXPECT_EQ(recentChanges, step.changes);
    }

    // Removes c from both lists and keeps the order of the rest: the recent a, c, b becomes a, b.
    table.forget("c");
    EXPECT_EQ(table.order.get(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(table.recentTabs.get(), (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(table.session("c"), nullptr) << "forgetting a tab leaves the tables alone";

    table.drop("a");
    EXPECT_EQ(table.active(), nullptr) << "the active id names a session no longer open";
    watch.disconnect();
}

// The digits at the start of the ids fix their order, so the session expected to win a tie is
// known. The tab has neither device nor transcript and must never turn up in the answers.
TEST(SessionTable, FindsOutsideSessionsByDeviceAndTranscript) {
    SessionTable table;
    auto own = tab("1-own", "/srv/a");
    auto first = outside("2-first", "/srv/a");
    auto second = outside("3-second", "/srv/b");
    // Both outside sessions get the same device on purpose, to test which one is returned.
    first->tty = "/dev/pts/7";
    second->tty = "/dev/pts/7";
    first->followedTranscript = "/t/chat.jsonl";
    second->followedTranscript = "/t/other.jsonl";
    for (const auto& s : {own, first, second}) table.adopt(s);

    EXPECT_EQ(table.sessionOnTty("/dev/pts/7"), first) << "the first by id";
    EXPECT_EQ(table.sessionOnTty("/dev/pts/9"), nullptr);
    EXPECT_EQ(table.followersOf("/t/chat.jsonl"), std::vector<std::string>{"2-first"});
    EXPECT_TRUE(table.followersOf("/t/none.jsonl").empty());
    EXPECT_FALSE(table.hasFloatingBars()) << "no bar window was opened";
    EXPECT_TRUE(table.floatingIds().empty());
}

// No session is adopted here: the answer comes from the bars alone, and an id without a bar counts
// as not active.
TEST(SessionTable, ClaudeIsActiveWhereTheSessionsBarSaysSo) {
    SessionTable table;
    BarModel running;
    running.claudeActive = true;
    table.bars.setEntry("a", running);
    table.bars.setEntry("b", BarModel{});
    EXPECT_TRUE(table.claudeActive("a"));
    EXPECT_FALSE(table.claudeActive("b"));
    EXPECT_FALSE(table.claudeActive("no-bar"));
}

// The table is filled in stages, because the same path gets another answer as sessions join: first
// none, then outside terminals only, then a tab on the guarded project.
TEST(SessionTable, MayLookOnlyInsideOpenProjectsAndInGuardedPlacesOnlyThroughATab) {
    TempDir home;
    SessionTable table;
    // The guarded places are worked out from the temporary home, so its Documents folder is
    // guarded and the real home plays no part.
    table.privacyPlaces = Privacy::Places::forHome(home.path(), {});
    const std::string guarded = home.path() + "/Documents/proj";
    const std::string plain = home.path() + "/code/app";
    test::writeFile(guarded + "/notes.md", "n");
    test::writeFile(plain + "/main.c", "m");

    EXPECT_FALSE(table.mayLook(plain + "/main.c")) << "no session open";
    table.adopt(outside("o", guarded));
    table.adopt(outside("p", plain));
    // Both outside sessions count as session projects, which is enough for a plain folder, while a
    // guarded one needs an entry in openedProjects().
    EXPECT_EQ(table.sessionProjects().size(), 2u);
    EXPECT_TRUE(table.openedProjects().empty()) << "outside terminals are not the application's tabs";
    EXPECT_TRUE(table.mayLook(plain + "/main.c"));
    EXPECT_FALSE(table.mayLook(guarded + "/notes.md")) << "guarded, and no tab has that project";
    EXPECT_FALSE(table.mayLook(home.path() + "/elsewhere"));
    // A relative path is refused even while projects are open.
    EXPECT_FALSE(table.mayLook("relative/path"));

    // The outside session on this project stays in the table, so the tab is the only thing that
    // changes the answer for notes.md. The project is listed in its standardized form, hence the
    // same call on the expected side.
    table.adopt(tab("t", guarded));
    EXPECT_EQ(table.openedProjects(), std::vector<std::string>{Privacy::standardize(guarded)});
    EXPECT_TRUE(table.mayLook(guarded + "/notes.md")) << "the user opened that project in a tab";
}
