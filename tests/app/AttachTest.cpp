// Attaching bars to Claude Code sessions in outside terminals: the bookkeeping in the central
// state, detaching, collecting queued texts by terminal device and moving a chat into a tab.
#include "PromptsHarness.hpp"
#include "app/AttachRequests.hpp"
#include "outside/SplitBarController.hpp"
#include "sessions/TranscriptTail.hpp"

namespace tarvish::test {
namespace {

constexpr pid_t tmuxPid = 4242;
constexpr std::uint32_t window = 77;

class AttachTest : public PromptsTest {
protected:
    void SetUp() override {
        PromptsTest::SetUp();
        DetachedTarget::lookup.runningApp = [](const std::string& name, const std::optional<std::string>&) {
            return name == "tmux" ? std::optional<DetachedTarget::Server>({tmuxPid, ""}) : std::nullopt;
        };
        DetachedTarget::lookup.terminalWindow = [](const std::string& tty) {
            return tty == "/dev/pts/3" ? std::optional<std::uint32_t>(window) : std::nullopt;
        };
        DetachedTarget::lookup.frontWindow = [](pid_t) { return std::optional<std::uint32_t>(); };
    }
    std::optional<std::string> attach(JSONValue::Object fields) {
        Replies r;
        AttachRequests::attach(*app, request("attach", "", std::move(fields)), r.reply());
        // The program is looked for off the main thread; the answer comes on it.
        EXPECT_TRUE(MainQueue::runUntil([&] { return !r.got.empty(); }, 20));
        if (r.json().stringOr("status") != "ok") return std::nullopt;
        return r.json().stringOr("session");
    }
    JSONValue::Object fields(const std::string& arrange, std::optional<std::string> transcript = std::nullopt) {
        JSONValue::Object f{{"cwd", JSONValue(project.path())}, {"bundleId", JSONValue("tmux")},
                            {"arrange", JSONValue(arrange)}, {"tty", JSONValue("/dev/pts/3")}};
        if (transcript) f["transcript"] = JSONValue(*transcript);
        return f;
    }
    size_t count(const std::map<std::string, std::string>& m) { return m.size(); }
};

TEST_F(AttachTest, AttachingMakesAnOutsideSessionWithItsBookkeeping) {
    auto id = attach(fields("ask", "/tmp/chat-a.jsonl"));
    ASSERT_TRUE(id);
    auto s = app->session(*id);
    ASSERT_TRUE(s && s->detached);
    EXPECT_EQ(s->detached->pid, tmuxPid);
    EXPECT_EQ(s->detached->tty, std::optional<std::string>("/dev/pts/3"));
    EXPECT_EQ(s->project, project.path());
    EXPECT_TRUE(app->ui(*id));
    EXPECT_EQ(s->followedTranscript.value(), "/tmp/chat-a.jsonl");
    EXPECT_EQ(s->tail->file, "/tmp/chat-a.jsonl");
    EXPECT_EQ(s->tty.value(), "/dev/pts/3");
    EXPECT_FALSE(s->floating->termId) << "arrange \"ask\" never looks up a window";
    EXPECT_TRUE(s->terminal && !static_cast<HeadlessTerminal&>(*s->terminal).launched) << "its shell never starts";
    EXPECT_EQ(app->knownProjects().list().front(), project.path()) << "remembered as a known project";
}

TEST_F(AttachTest, WithoutTheProgramNothingIsAttached) {
    const size_t before = app->sessionCount();
    for (const std::string& bundle : {std::string(""), std::string("not-running")}) {
        SCOPED_TRACE(bundle);
        auto f = fields("ask");
        f["bundleId"] = JSONValue(bundle);
        Replies r;
        AttachRequests::attach(*app, request("attach", "", f), r.reply());
        EXPECT_TRUE(MainQueue::runUntil([&] { return !r.got.empty(); }, 20));
        EXPECT_EQ(r.got, (std::vector<std::optional<std::string>>{std::string(AttachRequests::appNotFound)}));
    }
    EXPECT_EQ(app->sessionCount(), before);
}

TEST_F(AttachTest, TheSameWindowKeepsItsBarOrReplacesIt) {
    auto first = attach(fields("auto", "/tmp/chat-b.jsonl"));
    ASSERT_TRUE(first);
    auto firstSession = app->session(*first);
    EXPECT_EQ(firstSession->floating->termId, std::optional<std::uint32_t>(window));
    EXPECT_EQ(attach(fields("auto", "/tmp/chat-b.jsonl")), first) << "the same chat in the same window: kept";
    EXPECT_EQ(app->floatingIds().size(), 1u);

    Replies asked;
    app->ui(*first)->askReply = [r = asked.reply()](std::optional<std::string> c) { r(c.value_or("null")); };
    app->ui(*first)->askPrompt.set(SessionUI::AskPrompt{"Deploy?", {"Yes", "No"}});
    auto oldBar = firstSession->floating;
    auto second = attach(fields("auto", "/tmp/chat-c.jsonl"));
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_FALSE(app->session(*first)) << "detached: same window, new claude";
    EXPECT_TRUE(oldBar->closed);
    EXPECT_FALSE(firstSession->followedTranscript);
    EXPECT_FALSE(firstSession->tty);
    ASSERT_TRUE(app->ui(*second)->askPrompt.get());
    EXPECT_EQ(app->ui(*second)->askPrompt.get()->question, "Deploy?") << "the open question moves to the new bar";
    EXPECT_FALSE(app->pendingAskFrom);
    app->ui(*second)->answer(std::string("Yes"));
    EXPECT_EQ(asked.got, (std::vector<std::optional<std::string>>{std::string("Yes")}));
}

TEST_F(AttachTest, TheNewestTranscriptOfAFolder) {
    TempDir claude;
    const std::string folder = claude.path() + "/projects/" + app->engine().transcriptFolderName(project.path());
    EXPECT_FALSE(TranscriptTail::newest(project.path(), app->engine(), claude.path()));
    std::filesystem::create_directories(folder);
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& [name, age] : {std::pair{"older.jsonl", 2}, {"abc.jsonl", 1}, {"stale.jsonl", 30}, {"notes.txt", 0}}) {
        writeFile(folder + "/" + name, "{}\n");
        std::filesystem::last_write_time(folder + "/" + name, now - std::chrono::hours(age));
    }
    EXPECT_EQ(TranscriptTail::newest(project.path(), app->engine(), claude.path()), folder + "/abc.jsonl");
}

// Following without a transcript field, with arrange "auto": the move-in invite comes 0.8 s
// later; an empty transcript text triggers no invite.
TEST_F(AttachTest, FollowingWithoutATranscriptInvitesTheMove) {
    auto invites = [] {
        size_t n = 0;
        const std::string log = readFile(Paths::logFile());
        for (size_t at = 0; (at = log.find("/tarvish: trigger session=", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    auto f = fields("auto");
    f["follow"] = JSONValue(true);
    const size_t before = invites();
    auto id = attach(f);
    ASSERT_TRUE(id);
    EXPECT_FALSE(app->session(*id)->followedTranscript);
    MainQueue::advance(0.7);
    EXPECT_EQ(invites(), before);
    MainQueue::advance(0.1);
    EXPECT_EQ(invites(), before + 1);

    f["transcript"] = JSONValue("");
    f["tty"] = JSONValue("/dev/pts/5");
    ASSERT_TRUE(attach(f));
    MainQueue::advance(1);
    EXPECT_EQ(invites(), before + 1);
}

TEST_F(AttachTest, SessionForTtyAndCollect) {
    auto id = attach(fields("ask", "/tmp/chat-d.jsonl"));
    ASSERT_TRUE(id);
    Replies found, none;
    AttachRequests::sessionForTty(*app, request("session-for-tty", "", {{"tty", JSONValue("/dev/pts/3")}}), found.reply());
    EXPECT_EQ(found.json(), JSONValue::object({{"status", "ok"}, {"session", *id}}));

    app->queueForClaude(*id, "typed on the bar");
    EXPECT_EQ(app->collect("unknown", false, "/dev/pts/3"), std::vector<std::string>{"typed on the bar"});
    EXPECT_TRUE(app->collect("unknown", false, "/dev/pts/3").empty()) << "taken";

    app->detachSession(*id, "test");
    AttachRequests::sessionForTty(*app, request("session-for-tty", "", {{"tty", JSONValue("/dev/pts/3")}}), none.reply());
    EXPECT_EQ(none.json(), JSONValue::object({{"status", "none"}, {"session", ""}}));
}

TEST_F(AttachTest, DetachingKindsAnswerFirstAndDetachOnTheNextTurn) {
    auto a = attach(fields("ask", "/tmp/chat-e.jsonl"));
    auto tab = open();
    Replies r1, r2, r3;
    AttachRequests::detachTranscript(*app, request("detach-transcript", ""), r1.reply());
    AttachRequests::detach(*app, request("detach", tab->id), r2.reply());
    for (auto* r : {&r1, &r2}) EXPECT_EQ(r->got, (std::vector<std::optional<std::string>>{std::string(R"({"status":"ok"})")}));
    MainQueue::drain();
    EXPECT_TRUE(app->session(*a)) << "no transcript named: nothing detached";
    EXPECT_TRUE(app->session(tab->id)) << "an ordinary tab is not detached";

    AttachRequests::detachTranscript(*app, request("detach-transcript", "", {{"transcript", JSONValue("/tmp/chat-e.jsonl")}}), r3.reply());
    EXPECT_TRUE(app->session(*a)) << "answered first, detached later";
    MainQueue::drain();
    EXPECT_FALSE(app->session(*a));

    auto b = attach(fields("ask", "/tmp/chat-f.jsonl"));
    auto c = attach(fields("ask", "/tmp/chat-g.jsonl"));
    std::vector<std::shared_ptr<Session>> hidden{app->session(*b), app->session(*c)};
    Replies r4;
    AttachRequests::hideAll(*app, request("hide-all", ""), r4.reply());
    MainQueue::drain();
    EXPECT_FALSE(app->session(*b));
    EXPECT_FALSE(app->session(*c));
    EXPECT_FALSE(app->hasFloatingBars());
    for (const auto& s : hidden) EXPECT_TRUE(!s->floating && !s->tail && !s->followedTranscript && !s->tty);
}

TEST_F(AttachTest, DetachingTheActiveSessionActivatesAnother) {
    auto tab = open();
    auto id = attach(fields("ask", "/tmp/chat-h.jsonl"));
    app->activate(*app->session(*id));
    app->detachSession(*id, "test");
    EXPECT_EQ(app->activeId.get(), std::optional<std::string>(tab->id));
    app->detachSession("nobody", "test");  // only traced
}

TEST_F(AttachTest, MovingAChatIntoATab) {
    DetachedTarget::lookup.frontWindow = [](pid_t) { return std::optional<std::uint32_t>(window + 1); };
    auto id = attach(fields("auto", "/tmp/abc.jsonl"));
    ASSERT_TRUE(id);
    const size_t tabs = app->order.get().size();
    app->moveToApp(*id);
    ASSERT_EQ(app->order.get().size(), tabs + 1);
    auto moved = app->session(app->order.get().back());
    EXPECT_EQ(moved->project, project.path());
    EXPECT_EQ(app->ui(*id)->toastText.get(), std::optional<std::string>("Moved to Tarvish. You can close this window."));
    EXPECT_TRUE(app->movedAt({"", window}));
    EXPECT_NE(readFile(Paths::logFile()).find("move to Tarvish: chat=abc fork=false"), std::string::npos);
    MainQueue::advance(4.9);
    EXPECT_TRUE(app->session(*id));
    MainQueue::advance(0.1);
    EXPECT_FALSE(app->session(*id)) << "detached 5 s after the move";
    app->moveToApp("nobody");
}

}  // namespace
}  // namespace tarvish::test
