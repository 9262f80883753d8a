// The phone's sessions and bar messages, built from the real state over its stub core script:
// which tabs are listed and in what order, the other known projects, the guests to mention, the
// bar's question, card, shortcuts, toast, screen readings, listen-only and typing guests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "PhoneWorld.hpp"
#include "BarItems.hpp"
#include "../phone/MemoryKeyStore.hpp"
#include "../sessions/ScreenFixture.hpp"
#include "core/KnownProjects.hpp"
#include "core/BarModel.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"
#include "phone/PhoneSessions.hpp"
#include "phone/ProjectIcons.hpp"
#include "room/AskedStore.hpp"
#include "room/Asker.hpp"
#include "sessions/Modes.hpp"
#include "sessions/SessionUI.hpp"

using namespace tarvish;
using namespace tarvish::test;

namespace {

// Sets up tabs, bars, toasts and stored answers, then checks the JSON that PhoneSessions makes of
// them for the phone. The helpers ask for a new message on each call, so a test can change the
// state and read again at once. Which tabs count as sessions depends on the bar entry and the
// toast together, and the list of other projects depends in turn on which tabs are listed. Guest
// keys and project icons are shared state, so they are replaced or forgotten around each test.
class PhoneSessionsTest : public PhoneWorldTest {
protected:
    void SetUp() override {
        PhoneWorldTest::SetUp();
        // A new in-memory store for each test: keys on the computer cannot change which guests
        // need one, and a key set in one test does not reach the next.
        GuestKeys::useStore(keys);
        ProjectIcons::forget();
    }
    void TearDown() override {
        GuestKeys::useStore(nullptr);
        ProjectIcons::forget();
        PhoneWorldTest::TearDown();
    }
    // Replaces the tab's whole bar entry, so a card or shortcuts set earlier are lost.
    void active(const std::string& id, bool on = true) {
        BarModel bar;
        bar.claudeActive = on;
        table().bars.setEntry(id, bar);
    }
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        const JSONValue message = PhoneSessions::sessionsMessage(context());
        for (const auto& e : *message["list"]->arrayItems()) out.push_back(e.stringOr("id"));
        return out;
    }
    std::vector<std::string> projects() {
        std::vector<std::string> out;
        const JSONValue message = PhoneSessions::sessionsMessage(context());
        for (const auto& e : *message["projects"]->arrayItems()) out.push_back(e.stringOr("path"));
        return out;
    }
    // Dereferences the "bar" field unchecked; even an unknown session has one, as the question
    // test shows.
    JSONValue bar(const std::string& id) { return *PhoneSessions::barMessage(context(), id)["bar"]; }

    std::shared_ptr<MemoryStore> keys = std::make_shared<MemoryStore>();
};

TEST_F(PhoneSessionsTest, TheSessionListAndItsOrder) {
    ProjectDir one, two;
    auto a = open(one.path()), b = open(two.path());
    // The ids are not known beforehand, so they are sorted here to learn which should come first.
    // Both names refer to the sessions' own strings, which live as long as `a` and `b`.
    auto [low, high] = std::minmax(a->id, b->id);
    active(a->id);
    active(b->id);
    table().order.set({});
    EXPECT_EQ(listed(), (std::vector<std::string>{low, high})) << "ids outside the order, sorted";
    // Only `high` is both ordered and open, so it leads; `low` is missing from the order and
    // follows.
    table().order.set({high, "gone"});
    EXPECT_EQ(listed(), (std::vector<std::string>{high, low})) << "the order first; an id without a tab is dropped";

    // Idle but working: listed, not active. Idle with another toast: not listed.
    active(a->id, false);
    // An idle tab stays listed only while its toast is this very text, so the constant is used and
    // not a copy of it.
    table().ui(a->id)->toast(PhoneSessions::workingToast, false, true);
    const JSONValue listing = PhoneSessions::sessionsMessage(context());
    auto entries = *listing["list"]->arrayItems();
    // Dereferenced without a check for the end, so the tab has to be listed at this point.
    auto entry = *std::find_if(entries.begin(), entries.end(), [&](const JSONValue& e) { return e.stringOr("id") == a->id; });
    EXPECT_EQ(entry.boolAt("claudeActive"), std::optional<bool>(false));
    EXPECT_EQ(entry.boolAt("working"), std::optional<bool>(true));
    EXPECT_EQ(entry.stringOr("project"), a->project);
    EXPECT_EQ(entry.stringOr("name"), std::filesystem::path(one.path()).filename().string());
    // The fallback "absent" tells an empty icon from a missing field.
    EXPECT_EQ(entry.stringOr("icon", "absent"), "");
    // The new toast takes the place of the working one, and with Claude inactive nothing keeps the
    // tab listed.
    table().ui(a->id)->toast("Saved", false, true);
    EXPECT_EQ(listed(), std::vector<std::string>{b->id});

    auto message = PhoneSessions::sessionsMessage(context());
    EXPECT_EQ(message.boolAt("acks"), std::optional<bool>(true));
    EXPECT_TRUE(message.stringAt("macBuild"));
    EXPECT_EQ(message.boolAt("macRequired"), std::optional<bool>(false));
}

TEST_F(PhoneSessionsTest, KnownProjectsWithoutAListedSession) {
    ProjectDir shell, claude, slash, dot;
    auto plain = open(shell.path());
    auto busy = open(claude.path());
    auto s2 = open(slash.path());
    auto s3 = open(dot.path());
    // Three of the four tabs become listed sessions; the shell's stays inactive, so its project
    // should be offered among the others.
    active(busy->id);
    active(s2->id);
    active(s3->id);
    auto& known = world->projects;
    // Two paths are remembered in another spelling, with "/" or "/." at the end. Compared as plain
    // text they would not match their sessions' folders and would be offered a second time.
    for (const auto& p : {shell.path(), claude.path(), slash.path() + "/", dot.path() + "/."}) known.remember(p);
    const auto stored = known.list();
    auto shown = projects();
    EXPECT_NE(std::find(shown.begin(), shown.end(), shell.path()), shown.end()) << "a plain shell tab's project";
    // Each path is standardised before comparing, so a listed session's project is caught in
    // whatever spelling it comes back.
    for (const auto& p : shown) {
        EXPECT_NE(PhoneSessions::standardised(p), claude.path());
        EXPECT_NE(PhoneSessions::standardised(p), slash.path());
        EXPECT_NE(PhoneSessions::standardised(p), dot.path());
    }
    (void)plain;
    (void)stored;
}

// Different spellings of one folder must come out the same, because known projects are matched
// with open sessions by this form.
TEST_F(PhoneSessionsTest, Standardised) {
    EXPECT_EQ(PhoneSessions::standardised("/a/b/"), "/a/b");
    EXPECT_EQ(PhoneSessions::standardised("/a/./b"), "/a/b");
    EXPECT_EQ(PhoneSessions::standardised("/a/b/."), "/a/b");
    EXPECT_EQ(PhoneSessions::standardised("/a//b"), "/a/b");
}

TEST_F(PhoneSessionsTest, GuestsToMention) {
    auto handles = [] {
        std::vector<std::string> out;
        for (const auto& g : PhoneSessions::mentionable())
            out.push_back(g.stringOr("handle") + (g.boolAt("needsKey") ? "?" : ""));
        return out;
    };
    // Without any key, Claude's models come first, the guests needing a key follow, and "claude"
    // itself closes the list.
    EXPECT_EQ(handles(), (std::vector<std::string>{"opus", "sonnet", "haiku", "chatgpt?", "grok?", "gemini?", "claude"}));
    auto guests = PhoneSessions::mentionable();
    // The whole object is compared, so a key field on Claude's own entry would fail here.
    EXPECT_EQ(guests.back(), JSONValue::object({{"handle", JSONValue("claude")},
                                                {"name", JSONValue("Claude")},
                                                {"dot", JSONValue("#D97757")}}));
    const auto grok = Guest::info("grok");
    ASSERT_TRUE(grok);
    auto needs = std::find_if(guests.begin(), guests.end(), [](const JSONValue& g) { return g.stringOr("handle") == "grok"; });
    // Expected values come from the guest's own record, so changing its hint or colour there does
    // not break the test.
    EXPECT_EQ(needs->stringOr("keyHint"), grok->keyHint);
    EXPECT_EQ(needs->stringOr("keyUrl"), grok->keyUrl.value_or(""));
    EXPECT_EQ(needs->stringOr("dot"), grok->dot);

    ASSERT_TRUE(GuestKeys::set("grok", "xai-test-key-0123456789").ok());
    // With its key saved, grok loses the mark and moves to the front, while the others keep their
    // order.
    EXPECT_EQ(handles(), (std::vector<std::string>{"grok", "opus", "sonnet", "haiku", "chatgpt?", "gemini?", "claude"}));
}

TEST_F(PhoneSessionsTest, TheBarsQuestionAndCard) {
    ProjectDir dir;
    auto tab = open(dir.path());
    // An unknown session still gets a complete message with empty lists, and neither a question
    // nor a toast.
    EXPECT_EQ(PhoneSessions::barMessage(context(), "nobody"),
              JSONValue::object({{"t", JSONValue("bar")},
                                 {"session", JSONValue("nobody")},
                                 {"bar", JSONValue::object({{"items", JSONValue(JSONValue::Array{})},
                                                            {"shortcuts", JSONValue(JSONValue::Array{})}})}}))
        << "an unknown session";

    BarModel model;
    Takeover card;
    card.id = "t1";
    card.kind = "suggestion";
    card.question = "Deploy now?";
    // Takes the place of the first answer's label only: "Deploy" is shown as "Run it", while
    // "Later" keeps its own.
    card.cta = "Run it";
    card.items = {barItem("A", "Deploy", R"({"type":"runCommand","command":"make deploy"})"),
                  barItem("B", "Later", R"({"type":"runCommand","command":"true"})")};
    model.heldTakeover = card;
    // Pinned items become the shortcuts, each with its own delivery: this one copies, although the
    // card's items answer.
    model.pinned = {barItem("p1", "Copy id", R"({"type":"copy","text":"42"})")};
    table().bars.setEntry(tab->id, model);
    auto held = bar(tab->id);
    EXPECT_EQ(held.stringOr("question"), "Deploy now?");
    EXPECT_EQ(held.stringOr("takeover"), "t1");
    EXPECT_EQ(held.stringOr("kind"), "suggestion");
    auto items = *held["items"]->arrayItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], JSONValue::object({{"id", JSONValue("A")}, {"label", JSONValue("Run it")}, {"primary", JSONValue(true)}}));
    EXPECT_EQ(items[1], JSONValue::object({{"id", JSONValue("B")}, {"label", JSONValue("Later")}, {"primary", JSONValue(false)}}));
    EXPECT_EQ(held["delivery"]->stringOr("tap"), "answer") << "a card of two answers";
    auto shortcuts = *held["shortcuts"]->arrayItems();
    ASSERT_EQ(shortcuts.size(), 1u);
    EXPECT_EQ(shortcuts[0].stringOr("label"), "Copy id");
    EXPECT_EQ((*shortcuts[0]["delivery"]).stringOr("tap"), "copy");

    // Claude's question comes before any card.
    table().ui(tab->id)->putQuestion({"Ship it?", {"Yes", "No"}}, [](std::optional<std::string>) {});
    // The card is still held in the bar entry, so the missing "takeover" shows that the question
    // hides it.
    auto asked = bar(tab->id);
    EXPECT_EQ(asked.stringOr("kind"), "ask");
    EXPECT_FALSE(asked["takeover"]);
    // An option's id is its position after "ask:", and the first option is the primary one.
    EXPECT_EQ(*asked["items"], JSONValue(JSONValue::Array{
                                   JSONValue::object({{"id", JSONValue("ask:0")}, {"label", JSONValue("Yes")}, {"primary", JSONValue(true)}}),
                                   JSONValue::object({{"id", JSONValue("ask:1")}, {"label", JSONValue("No")}, {"primary", JSONValue(false)}})}));
    EXPECT_EQ(*asked["delivery"], JSONValue::object({{"tap", JSONValue("answer")}, {"unlock", JSONValue(false)}}));
}

TEST_F(PhoneSessionsTest, ToastScreenListenAndTyping) {
    ProjectDir dir;
    auto tab = open(dir.path());
    auto ui = table().ui(tab->id);
    ui->toast(PhoneSessions::workingToast, false, true);
    // The working text goes into a field of its own and never appears as a toast; any other text
    // does the reverse.
    EXPECT_EQ(bar(tab->id).stringOr("working"), PhoneSessions::workingToast);
    EXPECT_FALSE(bar(tab->id)["toast"]);
    ui->toast("Saved", false, true);
    EXPECT_EQ(bar(tab->id).stringOr("toast"), "Saved");
    EXPECT_FALSE(bar(tab->id)["working"]);

    // The screen the real Claude Code showed while it worked (captured, 2.1.348).
    terminalOf(*tab).model = loadScreen(screenFixtureDir() + "/queued.json");
    ASSERT_TRUE(terminalOf(*tab).model);
    auto screen = bar(tab->id);
    // The escaped bytes are the UTF-8 ellipsis, a single character and not three dots.
    EXPECT_EQ(screen.stringOr("claudeSays"), "Combobulating\xE2\x80\xA6");
    EXPECT_EQ(screen.stringOr("mode"), "auto");
    // When off, the field is left out and not sent as false.
    EXPECT_FALSE(screen["listen"]);

    // The flag is the file's existence, so empty contents are enough to turn listen-only on.
    writeFile(Modes::listenFlag(tab->id), "");
    EXPECT_EQ(bar(tab->id).boolAt("listen"), std::optional<bool>(true));
    std::filesystem::remove(Modes::listenFlag(tab->id));

    AskedAnswer first, second, done;
    first.id = "11111111-1111-4111-8111-111111111111";
    first.who = "grok:grok-4";
    first.pending = true;
    // Copied to keep the same guest and pending state under another id: two open questions to one
    // guest.
    second = first;
    second.id = "22222222-2222-4222-8222-222222222222";
    done = first;
    done.id = "33333333-3333-4333-8333-333333333333";
    done.who = "gemini:x";
    done.pending = false;
    done.answer = "hi";
    AskedStore::shared().save(Asker::storeKey(*tab), {first, second, done});
    // Two pending answers from one guest give one name, and the finished one from another guest
    // gives none.
    EXPECT_EQ(*bar(tab->id)["typing"], JSONValue(JSONValue::Array{JSONValue(Guest::name("grok:grok-4"))}));
    // The answer store is shared by the whole process, so it is emptied again for the tests that
    // follow.
    AskedStore::shared().save(Asker::storeKey(*tab), {});
}

}  // namespace
