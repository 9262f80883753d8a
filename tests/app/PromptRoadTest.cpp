// The "pending" request: a submitted prompt from Claude Code's hooks to the extra context Claude
// reads, with de-duplication, listen-only, the room's turn and guest mention rounds.
#include <sys/stat.h>

#include "PromptsHarness.hpp"
#include "app/PromptRoad.hpp"
#include "chat/ChatModel.hpp"
#include "chat/ChatModels.hpp"
#include "phone/PhoneLink.hpp"
#include "room/AskedStore.hpp"
#include "room/RoomStore.hpp"
#include "room/ShareStore.hpp"
#include "sessions/Modes.hpp"
#include "guests/FileKeyStore.hpp"
#include "guests/Guest.hpp"

#include <future>
#include <mutex>
#include <set>

namespace tarvish::test {
namespace {

// Drives PromptRoad::pending directly with a hand-made request, without a socket or a running
// Claude Code. Each test opens a session, sends one or more copies, then checks two sides: the
// answers collected in Replies, and what the prompt left behind in the chat, the text queue and
// the stores.
class PromptRoadTest : public PromptsTest {
protected:
    // A pending request as the hook tool sends it.
    static JSONValue pending(const std::string& tx, const std::string& prompt, JSONValue::Object more = {}) {
        JSONValue::Object payload{{"prompt", JSONValue(prompt)}};
        // The prompt id belongs inside the payload, next to the prompt, while fields such as
        // "plugin" and "tty" stay at the top level. It is copied before the erase, because erasing
        // invalidates the iterator that points at it.
        if (auto id = more.find("prompt_id"); id != more.end()) {
            payload["prompt_id"] = id->second;
            more.erase(id);
        }
        more["payload"] = JSONValue(std::move(payload));
        return request("pending", tx, std::move(more));
    }
    void send(const JSONValue& r, Replies& replies) { PromptRoad::pending(*app, r, replies.reply()); }

    static std::string context(const JSONValue& answer) {
        auto out = answer["hookSpecificOutput"];
        return out ? out->stringOr("additionalContext") : std::string("<none>");
    }
    static std::string queued(const std::string& texts) { return std::string(PromptRoad::queuedLead) + texts; }
    // Counts every entry of the chat, whatever its id. The name holds because these tests expect
    // nothing but the submitted prompt there.
    size_t provisional(const std::string& id) { return app->chats().of(app->session(id))->items.get().size(); }
    // Throws when the chat is empty or its first entry is not a You item, so a test should check
    // provisional() first to get a readable failure.
    std::string firstProvisional(const std::string& id) {
        return std::get<ChatItem::You>(app->chats().of(app->session(id))->items.get().at(0).kind).text;
    }
};

TEST_F(PromptRoadTest, PersonsPromptGetsTheComputerRuleAndTheQueuedTexts) {
    auto s = open();
    app->queueForClaude(s->id, "The user saved OPENAI_API_KEY.");
    app->queueForClaude(s->id, "The dev server runs.");
    Replies r;
    send(pending(s->id, "add a login page"), r);
    ASSERT_EQ(r.got.size(), 1u);
    EXPECT_EQ(r.json()["hookSpecificOutput"]->stringOr("hookEventName"), "UserPromptSubmit");
    // The rule comes first, then a line break, then one lead for all queued texts. The two texts
    // are joined by a space in the order they were queued.
    EXPECT_EQ(context(r.json()), std::string(PromptRoad::computerRule) + "\n" +
                                     queued("The user saved OPENAI_API_KEY. The dev server runs."));
    EXPECT_TRUE(app->takeForClaude(s->id).empty()) << "the queue is emptied into the answer";
    EXPECT_EQ(provisional(s->id), 1u);
    EXPECT_EQ(firstProvisional(s->id), "add a login page");
    // rfind with start 0 can match only at the beginning, so a result of 0 means the id starts
    // with "pending-".
    EXPECT_EQ(app->chats().of(app->session(s->id))->items.get()[0].id.rfind("pending-", 0), 0u);
}

// Claude Code waits for the answer, not for the chat or the room: the answer goes out first, and
// the prompt is in the chat and the chat's turn taken when the request's turn ends. A prompt
// that names guests shows and takes its turn first: the room may stop it, and adds to the chat
// after it.
TEST_F(PromptRoadTest, TheAnswerGoesOutBeforeThePromptShowsInTheChat) {
    struct Row {
        const char* name;
        std::string prompt;
        bool listenOnly;
        size_t chatAtAnswer;  // chat entries when the answer was given
        int turnAtAnswer;     // the chat's turns then
        int turnAfter;
    };
    // The numbers tell the two orders apart. A plain prompt is answered at chat 0 and turn 0 and
    // only then reaches 1 and 1; the one with a mention is already at 1 and 1 when answered, even
    // though the mention matches nobody. Listen-only shows the message but takes no turn, so its
    // turn stays 0.
    const std::vector<Row> rows = {
        {"a plain prompt", "add a login page", false, 0, 0, 1},
        {"listen-only", "wait, use postgres", true, 0, 0, 0},
        {"a prompt naming nobody in the room", "ask @nobody about it", false, 1, 1, 1},
    };
    std::filesystem::create_directories(Paths::runDir());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = open();
        if (row.listenOnly) writeFile(Modes::listenFlag(s->id), "");
        // Filled inside the reply callback, so it holds the state at the moment of answering and
        // not the state after pending() returned. Being a list, its comparison with one pair also
        // proves that exactly one answer was given.
        std::vector<std::pair<size_t, int>> atAnswer;
        PromptRoad::pending(*app, pending(s->id, row.prompt), [&](std::optional<std::string>) {
            atAnswer.emplace_back(provisional(s->id), ShareStore::shared().load(s->id).turn);
        });
        EXPECT_EQ(atAnswer, (std::vector<std::pair<size_t, int>>{{row.chatAtAnswer, row.turnAtAnswer}}));
        EXPECT_EQ(provisional(s->id), 1u) << "the prompt shows in the same turn";
        EXPECT_EQ(firstProvisional(s->id), row.prompt);
        EXPECT_EQ(ShareStore::shared().load(s->id).turn, row.turnAfter);
        // Runs for the rows without a flag too: removing a file that does not exist is no error.
        std::filesystem::remove(Modes::listenFlag(s->id));
    }
}

// The settings hook and the plugin hook send the same prompt: the work runs once.
TEST_F(PromptRoadTest, TheSamePromptTwiceIsHandledOnce) {
    auto s = open();
    app->queueForClaude(s->id, "queued once");
    Replies settings, plugin;
    send(pending(s->id, "fix the build", {{"prompt_id", JSONValue("p-1")}}), settings);
    // The first copy was answered before this one is sent, so the plugin flag gives it no
    // preference here. Preference for a plugin copy applies only among copies that wait for the
    // same work; a copy that comes after the answer gets the empty text.
    send(pending(s->id, "fix the build", {{"prompt_id", JSONValue("p-1")}, {"plugin", JSONValue("1")}}), plugin);
    ASSERT_EQ(settings.got.size(), 1u);
    ASSERT_EQ(plugin.got.size(), 1u);
    EXPECT_NE(context(settings.json()).find("queued once"), std::string::npos);
    EXPECT_EQ(plugin.got[0], std::optional<std::string>("")) << "the late copy gets an empty answer";
    EXPECT_EQ(provisional(s->id), 1u) << "one chat entry";
    EXPECT_EQ(ShareStore::shared().load(s->id).turn, 1) << "one turn of the chat";
}

TEST_F(PromptRoadTest, ListenOnlyKeepsTheMessageAndBlocksIt) {
    auto s = open();
    std::filesystem::create_directories(Paths::runDir());
    writeFile(Modes::listenFlag(s->id), "");
    Replies settings, plugin;
    // The spaces around the prompt are there to show that the held message is stored trimmed, as
    // the check on held() below expects.
    send(pending(s->id, "  wait, use postgres  ", {{"prompt_id", JSONValue("p-2")}}), settings);
    send(pending(s->id, "  wait, use postgres  ", {{"prompt_id", JSONValue("p-2")}, {"plugin", JSONValue("1")}}), plugin);
    EXPECT_EQ(settings.got, (std::vector<std::optional<std::string>>{std::string(PromptRoad::listenOnlyBlock)}));
    EXPECT_EQ(plugin.got, (std::vector<std::optional<std::string>>{std::string()})) << "a block is not a stop";
    // One held message for two copies: the second copy must not store the text again.
    ASSERT_EQ(Modes::held(s->id).size(), 1u);
    EXPECT_EQ(Modes::held(s->id)[0].text, "wait, use postgres");
    EXPECT_EQ(provisional(s->id), 1u) << "the message shows in the chat at once";
    std::filesystem::remove(Modes::listenFlag(s->id));
}

TEST_F(PromptRoadTest, OtherEventsOnlyCollectTheQueue) {
    struct Row {
        const char* name;
        std::string event;
        std::string prompt;
        std::vector<std::string> queue;
        std::string expected;  // the whole answer; "" for an empty line
    };
    // Whole answers are compared as text, so the order of the JSON keys matters too. The last row
    // shows that text which is no person's prompt still collects the queue, but gets neither the
    // computer rule nor a chat entry.
    const std::vector<Row> rows = {
        {"tool use with queued texts", "PostToolUse", "", {"one", "two"},
         R"({"hookSpecificOutput":{"additionalContext":")" + queued("one two") + R"(","hookEventName":"PostToolUse"}})"},
        {"tool use, nothing queued", "PostToolUse", "", {}, ""},
        {"harness text is no person's prompt", "UserPromptSubmit", "<command-name>/clear</command-name>", {}, ""},
        {"an interrupted turn is no person's prompt", "UserPromptSubmit", "[Request interrupted by user]", {"x"},
         R"({"hookSpecificOutput":{"additionalContext":")" + queued("x") + R"(","hookEventName":"UserPromptSubmit"}})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new session for each row keeps one row's queue and chat entries out of the next row's
        // checks.
        auto s = open();
        for (const auto& t : row.queue) app->queueForClaude(s->id, t);
        Replies r;
        JSONValue req = request("pending", s->id, {{"event", JSONValue(row.event)}});
        // Without a prompt the request carries no payload at all, which is why it is built here
        // and not with pending(), which adds one each time.
        if (!row.prompt.empty()) req = req.with("payload", JSONValue::object({{"prompt", row.prompt}}));
        send(req, r);
        EXPECT_EQ(r.got, (std::vector<std::optional<std::string>>{row.expected}));
        EXPECT_TRUE(app->takeForClaude(s->id).empty());
        EXPECT_EQ(provisional(s->id), 0u);
    }
}

// A prompt typed into an outside terminal carries no known session: its device names it.
TEST_F(PromptRoadTest, ASessionReachedThroughItsTerminalDevice) {
    auto s = open();
    s->tty = "/dev/pts/7";
    app->queueForClaude(s->id, "from the bar");
    Replies r;
    // The session id matches nothing, so the device is what leads to the session, its queue and
    // its chat.
    send(pending("not-a-session", "deploy it", {{"tty", JSONValue("/dev/pts/7")}}), r);
    EXPECT_EQ(context(r.json()), std::string(PromptRoad::computerRule) + "\n" + queued("from the bar"));
    EXPECT_EQ(provisional(s->id), 1u);

    Replies unknown;
    // The words differ from the first prompt on purpose: the key of a prompt ends with its text,
    // so this one cannot be taken for a late copy and answered with an empty line.
    send(pending("not-a-session", "deploy it elsewhere", {{"tty", JSONValue("/dev/pts/9")}}), unknown);
    EXPECT_EQ(context(unknown.json()), PromptRoad::computerRule) << "unknown: only the rule";
}

TEST_F(PromptRoadTest, APromptTypedOnThePhoneGetsThePhoneRule) {
    auto s = open();
    // The extra spaces and the line break differ from the prompt sent below, yet the two must
    // match: runs of white space count as one space. The phone rule then takes the place of the
    // computer rule.
    PhoneLink::shared().typedOnPhone("is   the deploy\ndone?");
    Replies r;
    send(pending(s->id, "is the deploy done?"), r);
    EXPECT_EQ(context(r.json()), PromptRoad::phoneRule);
}

// Guests sent away by the prompt while nobody else takes a turn: the prompt stops there.
TEST(PromptRoad, TheRoomStopsAPromptThatOnlySentGuestsAway) {
    struct Row {
        const char* name;
        std::vector<std::string> left;
        std::vector<std::string> taking;
        std::optional<std::string> stop;
    };
    // A stop needs at least one guest who left and nobody taking a turn. The names are the shown
    // ones, without the model: "gemini:2.5-pro" becomes Gemini and "codex" becomes ChatGPT. Commas
    // separate all but the last two, which are joined by "and".
    const std::vector<Row> rows = {
        {"nobody left", {}, {}, std::nullopt},
        {"one left", {"grok"}, {}, R"({"continue":false,"stopReason":"Grok left"})"},
        {"two left", {"grok", "gemini:2.5-pro"}, {}, R"({"continue":false,"stopReason":"Grok and Gemini left"})"},
        {"three left", {"codex", "grok", "claude-haiku"}, {}, R"({"continue":false,"stopReason":"ChatGPT, Grok and Claude left"})"},
        {"one left, another takes a turn", {"grok"}, {"gemini"}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PromptRoad::roomStop(row.left, RoomStore::Round{row.taking, false}), row.stop);
    }
}

// Guests with a voice: the script add-on finds the mentions, the guests of providers with a
// saved key can answer, and the real asking engine asks them one after another; each guest's
// answer (the providers and the command line are outside the process) comes only when the test
// gives it.
class MentionRoundTest : public PromptRoadTest {
protected:
    void SetUp() override {
        // The base goes first because it resets the seams and boots the application; a key store
        // or answerer set before it could be undone by that reset.
        PromptRoadTest::SetUp();
        GuestKeys::useStore(std::make_shared<FileKeyStore>(keyDir / "keys"));
        for (const auto& provider : keys) ASSERT_TRUE(GuestKeys::set(provider, "fake-val-" + provider).ok());
        // The store of answers is shared by the whole process, so landed() uses this time to leave
        // out answers from earlier tests. It must be taken before the first guest is asked.
        since_ = std::chrono::system_clock::now();
        // Runs on a worker thread and blocks there until the test gives an answer. On the main
        // thread it would block the very loop that give() has to turn.
        Asker::answerer() = [this](const std::string& who, const std::string&, const std::optional<std::string>&) {
            auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
            auto future = promise->get_future();
            {
                std::lock_guard<std::mutex> hold(lock_);
                // Keeps only the part before the colon, so "gemini:2.5-pro" is noted as "gemini".
                // A name without a colon stays whole, since substr then runs to the end.
                asked.push_back(who.substr(0, who.find(':')));
                promises_.push_back(promise);
            }
            // Waits outside the lock. Holding it here would stop give() from reaching the promise
            // that ends this wait.
            auto text = future.get();
            return Asker::Answered{text.value_or("No answer came back."), !text,
                                   text ? std::nullopt : std::optional<std::string>("other")};
        };
        // Calling entry i gives the answer of the guest asked i-th, counted from 0 in asking
        // order. With eight entries, at(8) throws.
        pendingAnswers.resize(8);
        for (size_t i = 0; i < pendingAnswers.size(); ++i)
            pendingAnswers[i] = [this, i](std::optional<std::string> text) { give(i, std::move(text)); };
    }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            for (auto& p : promises_)
                if (p) p->set_value(std::nullopt);  // no worker stays waiting
            promises_.clear();
        }
        // The condition is never true, so this just turns the main loop for a while and lets the
        // released workers deliver their results while the application and the key store still
        // exist.
        MainQueue::runUntil([] { return false; }, 0.2);
        GuestKeys::useStore(nullptr);
        PromptRoadTest::TearDown();
    }
    // Waits until n guests were asked.
    void waitAsked(size_t n) {
        // Gives up after 10 seconds without failing by itself; the caller's next check has to
        // notice that too few guests were asked.
        MainQueue::runUntil([&] {
            std::lock_guard<std::mutex> hold(lock_);
            return asked.size() >= n;
        }, 10);
    }
    // The guest asked i-th answers; returns once its answer is stored in the chat.
    void give(size_t i, std::optional<std::string> text) {
        waitAsked(i + 1);
        {
            std::lock_guard<std::mutex> hold(lock_);
            ASSERT_LT(i, promises_.size());
            promises_[i]->set_value(std::move(text));
            // An empty pointer marks the promise as used. TearDown skips it, as setting a promise
            // twice throws. The worker keeps its own reference, so the promise outlives this
            // reset.
            promises_[i].reset();
        }
        ++given_;
        // Compares totals and does not look for one certain answer: after the second call it waits
        // until two finished answers are stored.
        MainQueue::runUntil([&] { return landed() >= given_; }, 10);
    }
    void forgetKey(const std::string& provider) {
        keys.erase(provider);
        GuestKeys::remove(provider);
    }

    std::set<std::string> keys{"grok", "gemini"};
    std::vector<std::string> asked;
    std::vector<std::function<void(std::optional<std::string>)>> pendingAnswers;
    TempDir keyDir;

private:
    // Finished answers of this test in every chat.
    size_t landed() {
        size_t n = 0;
        for (const auto& [key, items] : AskedStore::shared().bySession.get())
            for (const auto& a : items)
                if (!a.pending && a.at >= since_ && a.job == "ask") ++n;
        return n;
    }
    // Guards asked and promises_, which the workers fill while the test reads them.
    std::mutex lock_;
    std::vector<std::shared_ptr<std::promise<std::optional<std::string>>>> promises_;
    size_t given_ = 0;
    std::chrono::system_clock::time_point since_;
};

TEST_F(MentionRoundTest, AGuestOnlyPromptStopsWithTheGuestsAnswer) {
    auto s = open();
    Replies r;
    send(pending(s->id, "@grok is this safe?"), r);
    EXPECT_TRUE(r.got.empty()) << "Claude Code waits while the guest thinks";
    waitAsked(1);
    ASSERT_EQ(asked, std::vector<std::string>{"grok"});
    pendingAnswers[0](std::string("Yes."));
    // The stored answer is what give() waits for, not the reply to the hook; draining the queue
    // runs what is left to do before the reply is checked.
    MainQueue::drain();
    EXPECT_EQ(r.got, (std::vector<std::optional<std::string>>{R"({"continue":false,"stopReason":"grok: Yes."})"}));
    // The stop keeps this prompt from Claude, so the question is queued for Claude's next request
    // and the stored answer is marked as sent to it.
    EXPECT_EQ(app->takeForClaude(s->id), std::vector<std::string>{"The user asked guests: @grok is this safe?"});
    auto stored = AskedStore::shared().items(s->id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].sentToClaude, std::optional<bool>(true));
    EXPECT_FALSE(stored[0].pending);
}

TEST_F(MentionRoundTest, ClaudeAndAGuestGoOnWithTheAnswersAsContext) {
    auto s = open();
    app->queueForClaude(s->id, "saved a key");
    Replies r;
    send(pending(s->id, "@claude @gemini review this"), r);
    pendingAnswers.at(0)(std::string("Looks fine."));
    MainQueue::drain();
    ASSERT_EQ(r.got.size(), 1u);
    JSONValue a = r.json();
    // The person sees the guest's answer as a system message, and Claude reads it as context ahead
    // of the queued texts. Naming @claude is what turns the stop into an answer that lets the
    // prompt go on.
    EXPECT_EQ(a.stringOr("systemMessage"), "gemini: Looks fine.");
    EXPECT_EQ(context(a), "Guests said (true,true): gemini=Looks fine.\n\n" + queued("saved a key"));
    EXPECT_EQ(a["hookSpecificOutput"]->stringOr("hookEventName"), "UserPromptSubmit");
}

// Must show: the guest is silent for 165 s; the answer lists it as late; a later answer changes
// nothing.
TEST_F(MentionRoundTest, ASilentGuestIsListedLateAfter165Seconds) {
    auto s = open();
    Replies settings, plugin;
    send(pending(s->id, "@grok @gemini which db?", {{"prompt_id", JSONValue("p-4")}}), settings);
    // Sent while the work still runs, so this copy joins it and waits, unlike a copy that comes
    // after the answer.
    send(pending(s->id, "@grok @gemini which db?", {{"prompt_id", JSONValue("p-4")}, {"plugin", JSONValue("1")}}), plugin);
    pendingAnswers.at(0)(std::string("Postgres."));
    MainQueue::drain();
    // Guests are asked one after another, so gemini is asked only once grok's answer has come.
    waitAsked(2);
    ASSERT_EQ(asked, (std::vector<std::string>{"grok", "gemini"}));
    MainQueue::advance(PromptRoad::mentionWaitSeconds - 1);
    EXPECT_TRUE(settings.got.empty() && plugin.got.empty()) << "still waiting at 164 s";
    MainQueue::advance(1);
    const std::string stop =
        R"({"continue":false,"stopReason":"grok: Postgres.\ngemini: No reply in time."})";
    EXPECT_EQ(settings.got, (std::vector<std::optional<std::string>>{stop}));
    EXPECT_EQ(plugin.got, (std::vector<std::optional<std::string>>{stop})) << "a stop reaches both copies";

    pendingAnswers.at(1)(std::string("MySQL."));
    MainQueue::drain();
    // A whole further wait passes to show that no timer is left that would answer a second time.
    MainQueue::advance(PromptRoad::mentionWaitSeconds);
    EXPECT_EQ(settings.got.size(), 1u) << "the late answer changes nothing";
    EXPECT_EQ(plugin.got.size(), 1u);
}

TEST_F(MentionRoundTest, TheKeyPanelCountsAgainstTheWaitButTheRoundGetsTenSeconds) {
    forgetKey("grok");
    std::vector<std::string> panelFor;
    std::function<void(std::vector<std::string>)> closePanel;
    GuestKeyAsk::panel.missing = [](const std::string&) { return std::vector<std::string>{"grok"}; };
    GuestKeyAsk::panel.show = [&](const std::vector<std::string>& providers, std::function<void(std::vector<std::string>)> done) {
        panelFor = providers;
        closePanel = std::move(done);
    };
    auto s = open();
    Replies r;
    send(pending(s->id, "@grok @claude-haiku thoughts?"), r);
    EXPECT_EQ(panelFor, std::vector<std::string>{"grok"});
    EXPECT_TRUE(asked.empty()) << "the round starts when the panel closes";
    // Of the 165 seconds 160 are used up by the panel, which leaves 5. The round gets its minimum
    // of 10 instead: nothing is answered 9 seconds after the panel closes, and the late answer
    // comes at 10.
    MainQueue::advance(160);
    // The list passed on closing names the providers that were skipped, not those that got a key.
    closePanel({"grok"});
    EXPECT_EQ(app->ui(s->id)->toastText.get(), std::optional<std::string>("No key for Grok: skipped"));
    waitAsked(1);
    EXPECT_EQ(asked, std::vector<std::string>{"claude-haiku"}) << "the guest without a key is left out";
    MainQueue::advance(9);
    EXPECT_TRUE(r.got.empty());
    MainQueue::advance(1);
    EXPECT_EQ(r.got, (std::vector<std::optional<std::string>>{
                         R"({"continue":false,"stopReason":"claude-haiku: No reply in time."})"}));
}

TEST_F(MentionRoundTest, EveryProviderSkippedAndNoOtherGuestGivesTheContextAnswer) {
    forgetKey("grok");
    GuestKeyAsk::panel.missing = [](const std::string&) { return std::vector<std::string>{"grok"}; };
    auto s = open();
    Replies r;
    send(pending(s->id, "@grok hello"), r);  // no panel: every provider counts as skipped
    MainQueue::drain();
    // With no guest left to ask there is no round and no stop, so the prompt goes on as a plain
    // one.
    EXPECT_EQ(context(r.json()), PromptRoad::computerRule);
    EXPECT_TRUE(asked.empty());
}

TEST_F(MentionRoundTest, StoredAnswersKeepTheNewest60) {
    auto s = open();
    // Filled exactly to the limit, so one new answer makes 61 and pushes out "old-0". New answers
    // go to the back.
    std::vector<AskedAnswer> old(60);
    for (size_t i = 0; i < old.size(); ++i) old[i].id = "old-" + std::to_string(i);
    AskedStore::shared().save(s->id, old);
    Replies r;
    send(pending(s->id, "@grok one more"), r);
    pendingAnswers.at(0)(std::string("ok"));
    MainQueue::drain();
    auto stored = AskedStore::shared().items(s->id);
    ASSERT_EQ(stored.size(), 60u);
    EXPECT_EQ(Guest::provider(stored.back().who), "grok") << "asked as the provider with its model";
    EXPECT_EQ(stored.front().id, "old-1") << "the oldest is dropped";
}

}  // namespace
}  // namespace tarvish::test
