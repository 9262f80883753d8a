// The phone's standard messages over a context of their own: a real table of sessions, the core
// script's engine, the known projects and the settings, with a fake of the tab requests that
// records the project a phone starts. Without a context (none handed over yet, or the
// application gone) the phone is sent nothing of the tabs and nothing it asks is done.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../support/StateSupport.hpp"
#include "../sessions/SessionWorld.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "core/KnownProjects.hpp"
#include "core/Settings.hpp"
#include "phone/PhoneContext.hpp"
#include "phone/PhoneLink.hpp"
#include "phone/PhoneMessages.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTable.hpp"

namespace tarvish::test {
namespace {

// Records the projects the phone asks to open.
class RecordingTabs : public FakeTabs {
public:
    std::vector<std::pair<std::string, bool>> opened;  // folder, with Claude Code
    void openProject(const std::string& folder, bool withClaude) override { opened.emplace_back(folder, withClaude); }
};

struct PhoneWorld {
    SessionTable table;
    CoreEngine engine{stubScript()};
    KnownProjects projects{[this](const std::string& path) { return table.mayLook(path); }};
    RecordingTabs tabs;
    Settings settings{engine};
    std::shared_ptr<PhoneContext> context =
        std::make_shared<PhoneContext>(PhoneContext{table, engine, projects, tabs, settings});

    // A session of the table whose bar says Claude Code runs in it.
    std::shared_ptr<Session> openWithClaude(const std::string& id, const std::string& project) {
        auto session = std::make_shared<Session>(id, project, std::weak_ptr<SessionContext>());
        table.adopt(session);
        BarModel bar;
        bar.sessionId = id;
        bar.claudeActive = true;
        table.bars.setEntry(id, bar);
        return session;
    }
};

// The known projects start empty and are left empty; the queue runs on the virtual clock.
class PhoneContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::useVirtualClock();
        forgetProjects();
    }
    void TearDown() override {
        MainQueue::drain();
        MainQueue::useRealClock();
        forgetProjects();
    }
    static void forgetProjects() {
        for (const char* key : {"tarvishProjects", "tarvishProjectsSeeded"}) Defaults::shared().remove(key);
    }
};

std::vector<std::string> idsIn(const JSONValue& message, const char* list, const char* key) {
    std::vector<std::string> out;
    if (auto items = message[list]; items && items->arrayItems())
        for (const auto& item : *items->arrayItems()) out.push_back(item.stringOr(key));
    return out;
}

TEST_F(PhoneContextTest, TheMessagesReadTheTableAndTheKnownProjects) {
    PhoneWorld world;
    ProjectDir open, other;
    world.openWithClaude("s1", open.path());
    world.projects.remember(other.path());
    auto messages = phoneMessages([context = world.context] { return context; });

    const JSONValue sessions = messages->sessionsMessage();
    EXPECT_EQ(idsIn(sessions, "list", "id"), std::vector<std::string>{"s1"});
    // The open project is listed as its session, the other known one as a project.
    EXPECT_EQ(idsIn(sessions, "projects", "path"), std::vector<std::string>{other.path()});
    EXPECT_TRUE(messages->hasSession("s1"));
    EXPECT_FALSE(messages->hasSession("s2"));
    EXPECT_EQ(messages->projectOf("s1"), std::optional<std::string>(open.path()));
    EXPECT_EQ(messages->tabs(), (std::vector<std::pair<std::string, std::string>>{{"s1", open.path()}}));
    EXPECT_EQ(messages->barMessage("s1").stringOr("session"), "s1");
}

// A project the phone starts is asked of the tabs, with Claude Code; one the computer does not
// know is refused in a sentence and nothing opens.
TEST_F(PhoneContextTest, StartingAProjectAsksTheTabs) {
    PhoneWorld world;
    ProjectDir known, unknown;
    world.projects.remember(known.path());
    auto messages = phoneMessages([context = world.context] { return context; });

    std::vector<JSONValue> replies;
    auto reply = [&](JSONValue r) { replies.push_back(std::move(r)); };
    messages->act("startProject", "", JSONValue::object({{"path", JSONValue(unknown.path())}}), reply);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].stringOr("message"), "That project isn't on your computer's list.");
    EXPECT_TRUE(world.tabs.opened.empty());

    replies.clear();
    messages->act("startProject", "", JSONValue::object({{"path", JSONValue(known.path())}}), reply);
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(world.tabs.opened, (std::vector<std::pair<std::string, bool>>{{known.path(), true}}));
}

TEST_F(PhoneContextTest, WithoutAContextNothingIsSentOrDone) {
    auto world = std::make_unique<PhoneWorld>();
    ProjectDir known;
    world->openWithClaude("s1", known.path());
    world->projects.remember(known.path());
    std::weak_ptr<PhoneContext> weak = world->context;
    auto messages = phoneMessages([weak] { return weak.lock(); });
    ASSERT_TRUE(messages->sessionsMessage().isObject()) << "read while the context lives";
    ASSERT_TRUE(messages->hasSession("s1"));
    int changes = 0;
    auto alive = messages->watch([&] { ++changes; });
    world->table.bars.setEntry("s2", BarModel{});
    ASSERT_GT(changes, 0) << "a change of the bars is heard while the context lives";
    for (auto& c : alive) c.disconnect();

    // The application goes: its context with it.
    world->context.reset();
    EXPECT_TRUE(messages->sessionsMessage().isNull());
    EXPECT_TRUE(messages->todosMessage().isNull());
    EXPECT_TRUE(messages->barMessage("s1").isNull());
    EXPECT_FALSE(messages->hasSession("s1"));
    EXPECT_FALSE(messages->projectOf("s1"));
    EXPECT_FALSE(messages->chat("s1"));
    EXPECT_TRUE(messages->tabs().empty());
    EXPECT_TRUE(messages->waitingTodos().empty());
    EXPECT_TRUE(messages->scriptTodos().empty());
    int replies = 0;
    for (const char* kind : {"startProject", "todo", "todoValue", "click", "dismiss", "sendNow"})
        messages->act(kind, "s1", JSONValue::object({{"path", JSONValue(known.path())}, {"id", JSONValue("t")}}),
                      [&](JSONValue) { ++replies; });
    EXPECT_EQ(replies, 0);
    EXPECT_TRUE(world->tabs.opened.empty());
    // A change of the bars is no longer heard.
    changes = 0;
    auto watches = messages->watch([&] { ++changes; });
    world->table.bars.setEntry("s3", BarModel{});
    EXPECT_EQ(changes, 0);
    for (auto& c : watches) c.disconnect();
}

// The shared link reads the context handed over, held weakly.
TEST_F(PhoneContextTest, TheSharedLinkHoldsTheContextWeakly) {
    const auto before = PhoneLink::context();
    {
        PhoneWorld world;
        PhoneLink::useContext(world.context);
        EXPECT_EQ(PhoneLink::context(), world.context);
    }
    EXPECT_FALSE(PhoneLink::context()) << "gone with the world that owned it";
    PhoneLink::useContext(before);
}

}  // namespace
}  // namespace tarvish::test
