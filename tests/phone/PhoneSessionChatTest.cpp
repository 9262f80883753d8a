// The phone's chat of one session as the application makes it: Claude Code's transcript with the
// guests' answers and the room's events placed among its messages, and the messages listen-only
// still keeps, with the shipped core script's wording and the real stores.
#include "phone/PhoneSessionChat.hpp"

#include <gtest/gtest.h>

#include "PhoneWorld.hpp"
#include "platform/Text.hpp"
#include "room/AskedStore.hpp"
#include "room/Asker.hpp"
#include "transcript/ChatFiles.hpp"
#include "room/RoomStore.hpp"
#include "sessions/Modes.hpp"

namespace tarvish::test {
namespace {

// Opens one session over a two-message transcript and reads back the list PhoneSessionChat::of
// builds for it. A test first puts guest answers, room events or held messages into the shared
// stores, then calls chat(), which builds the list anew. Answers and events are stored under
// `key`, held messages under the session's id, so mixing the two up leaves the chat without them.
// The stores outlive a test, which is why SetUp points them at this world and TearDown detaches
// them again.
class PhoneSessionChatTest : public PhoneWorldTest {
protected:
    void SetUp() override {
        PhoneWorldTest::SetUp();
        useShippedScript();
        RoomStore::shared().attach(world->context);  // the room reaches the open sessions, as the application's does
        ChatFiles::useFolder(files / "asked");
        Modes::useSessions(world->context);
        Modes::clearListen();
        session = open(project.path());
        const std::string transcript = files / "transcript.jsonl";
        // Five seconds lie between the two messages, so an answer at 09:00:03 falls between them
        // and one at 09:00:06 after both.
        writeFile(transcript,
                  R"({"type":"user","uuid":"u1","timestamp":"2026-12-16T09:00:00.000Z","message":{"role":"user","content":"fix the total"}})" "\n"
                  R"({"type":"assistant","uuid":"r1","timestamp":"2026-12-16T09:00:05.000Z","message":{"id":"msg_1","role":"assistant","content":[{"type":"text","text":"Fixed the total."}]}})" "\n");
        session->followedTranscript = transcript;
        key = Asker::storeKey(*session);
    }
    // Held messages are cleared while Modes still has its sessions, and the base goes last because
    // the stores must let go of its context first.
    void TearDown() override {
        Modes::clearListen();
        Modes::useSessions({});
        ChatFiles::useFolder("");
        session.reset();
        RoomStore::shared().attach({});
        PhoneWorldTest::TearDown();
    }
    // `at` has to be a time ChatLog::date can read, since the result is dereferenced unchecked. A
    // caller sets `say` and `handLine` itself when it needs them.
    static AskedAnswer answer(const std::string& id, const std::string& who, const std::string& text, const char* at) {
        AskedAnswer a;
        a.id = id;
        a.who = who;
        a.job = "ask";
        a.mode = "context";
        a.about = "the conversation";
        a.answer = text;
        a.at = *ChatLog::date(at);
        return a;
    }
    std::vector<JSONValue> chat() { return *PhoneSessionChat::of(context(), session->id); }
    // Id and role in one string, such as "u1 user", so a single comparison checks order, identity
    // and role.
    static std::vector<std::string> ids(const std::vector<JSONValue>& list) {
        std::vector<std::string> out;
        for (const auto& m : list) out.push_back(m.stringOr("id") + " " + m.stringOr("role"));
        return out;
    }

    TempDir files;
    ProjectDir project;
    std::shared_ptr<Session> session;
    std::string key;
};

TEST_F(PhoneSessionChatTest, TheTranscriptAloneGoesAsItIs) {
    // Claude's row goes by the message's own id, msg_1, and not by the line's uuid, r1.
    EXPECT_EQ(ids(chat()), (std::vector<std::string>{"u1 user", "msg_1 assistant"}));
}

TEST_F(PhoneSessionChatTest, GuestAnswersAndRoomEventsArePlacedAmongClaudesMessages) {
    auto plain = answer("a1", "grok:grok-4.7", "Ship it.", "2026-12-16T09:00:03Z");
    auto hand = answer("a2", "claude-haiku-5-5", "HAND: the empty cart", "2026-12-16T09:00:06Z");
    hand.say = "hand";
    hand.handLine = "the test misses the empty cart";
    // Not empty but only whitespace, so a plain check for an empty string would let it through.
    auto blank = answer("a3", "gemini:gemini-4-carbon", "  \n ", "2026-12-16T09:00:07Z");
    auto unknown = answer("a4", "mistral:large", "Bonjour.", "2026-12-16T09:00:08Z");
    AskedStore::shared().save(key, {plain, hand, blank, unknown});
    // No time is passed for the room events, so their place is not predictable; the order check
    // below leaves out ids starting with "room-".
    RoomStore::shared().record(key, "join", "grok");
    RoomStore::shared().record(key, "welcome", "chatgpt");

    const auto list = chat();
    std::vector<std::string> got;
    for (const auto& id : ids(list))
        if (id.rfind("room-", 0) != 0) got.push_back(id);
    EXPECT_EQ(got, (std::vector<std::string>{"u1 user", "asked-a1 guest", "msg_1 assistant", "asked-a2 guest", "asked-a4 guest"}))
        << "each answer where it was given";
    // Five messages and two events make seven, so a blank answer shown under some other id would
    // fail here too.
    EXPECT_EQ(list.size(), got.size() + 2) << "and the two room events";
    // Gives a null value when no message has the id, which is how the blank answer's absence is
    // checked.
    auto find = [&](const std::string& id) {
        for (const auto& m : list)
            if (m.stringOr("id") == id) return m;
        return JSONValue();
    };
    const auto grok = find("asked-a1");
    EXPECT_EQ(grok.stringOr("who"), "Grok");
    EXPECT_EQ(grok.stringOr("text"), "Ship it.");
    EXPECT_EQ(grok.stringOr("at"), "2026-12-16T09:00:03.000Z");
    EXPECT_FALSE(grok.stringOr("fill").empty());
    EXPECT_NE(grok.stringOr("fill"), "#6B3F06") << "a known provider's own colours";
    EXPECT_EQ(find("asked-a2").stringOr("text"), "the test misses the empty cart") << "a raised hand shows its line";
    EXPECT_TRUE(find("asked-a3").isNull()) << "a blank answer is not shown";
    // A provider the app does not know gets this fallback pair of colours, the same fill Grok must
    // not have.
    EXPECT_EQ(find("asked-a4").stringOr("fill"), "#6B3F06");
    EXPECT_EQ(find("asked-a4").stringOr("label"), "#FFD27A");

    // The room's events: a join as a note, a welcome as the user's.
    const auto events = RoomStore::shared().events(key);
    ASSERT_EQ(events.size(), 2u);
    const auto join = find("room-" + events[0].id);
    EXPECT_EQ(join.stringOr("role"), "note");
    EXPECT_NE(join.stringOr("text").find("Grok"), std::string::npos) << join.json();
    // Only the length is compared, 24 characters with milliseconds, because the event's moment is
    // not fixed by the test.
    EXPECT_EQ(join.stringOr("at").size(), std::string("2026-12-16T09:00:03.000Z").size()) << join.json();
    const auto welcome = find("room-" + events[1].id);
    EXPECT_EQ(welcome.stringOr("role"), "user") << welcome.json();
    EXPECT_FALSE(welcome.stringOr("text").empty());
}

TEST_F(PhoneSessionChatTest, ListenOnlyKeepsWhatClaudeHasNotSeenYet) {
    // Two were handed to Claude Code already; the transcript has one of them. A third is kept.
    Modes::hold(session->id, "fix the total");
    Modes::hold(session->id, "and the tax");
    // Marks just the two held so far. The third is held after this call, so it counts as not
    // handed over yet.
    Modes::markReleasedForCheck(session->id);
    Modes::hold(session->id, "  then the shipping  ");
    AskedStore::shared().save(key, {answer("a1", "grok:grok-4.7", "Ship it.", "2026-12-16T09:00:03Z")});

    const auto list = chat();
    std::vector<std::string> kept;
    for (const auto& m : list) {
        // A message without the field gives no value, which also differs from true, so ordinary
        // messages are skipped.
        if (m.boolAt("kept") != std::optional<bool>(true)) continue;
        kept.push_back(m.stringOr("text"));
        EXPECT_EQ(m.stringOr("role"), "user");
        EXPECT_EQ(m.stringOr("id").rfind("listen-", 0), 0u) << m.json();
        EXPECT_EQ(m.stringOr("at").size(), std::string("2026-12-16T09:00:03Z").size()) << "whole seconds: " << m.json();
    }
    // "fix the total" is gone because the transcript has it as u1. "and the tax" was released but
    // is not there, so it stays, after the one still held, whose outer spaces are trimmed.
    EXPECT_EQ(kept, (std::vector<std::string>{"then the shipping", "and the tax"}));
    EXPECT_EQ(ids(list).front(), "u1 user");
    EXPECT_EQ(list.back().boolAt("kept"), std::optional<bool>(true)) << "kept messages come after the merged chat";
    bool guest = false;
    for (const auto& m : list) guest = guest || m.stringOr("id") == "asked-a1";
    EXPECT_TRUE(guest) << "the guest's answer is merged as well";
}

}  // namespace
}  // namespace tarvish::test
