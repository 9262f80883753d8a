// Placing guests' answers, room events and shares among the transcript items; messages sent but
// not yet logged, and messages Claude Code holds.
#include <gtest/gtest.h>

#include "transcript/ChatLog.hpp"
#include "core/CoreEngine.hpp"

namespace tarvish::test {
namespace {

using ChatLog::Date;
using namespace std::chrono_literals;

// Wording as the core script gives it, for the merge's own rules.
ChatLog::Wording wording() {
    ChatLog::Wording w;
    // Only "welcome" gets a sentence of its own. With the name "ann" it gives "Hi @ann, welcome to
    // the chat", while a kind such as "left" gives "ann left".
    w.roomEventText = [](const std::string& kind, const std::string& who) {
        return kind == "welcome" ? "Hi @" + who + ", welcome to the chat" : who + " " + kind;
    };
    w.shareGroupLine = [](const std::string& parts) { return "shared " + parts; };
    return w;
}

// A date is counted from the clock's epoch here, so the plain second counts in SharedPart::at
// share this scale: 1'000'016 is base + 16s.
const Date base{std::chrono::seconds(1'000'000)};

std::vector<std::string> ids(const std::vector<ChatItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.id);
    return out;
}

// The id doubles as the answer's text. `after` names the transcript item the answer followed,
// which is what places it when the items carry no dates.
AskedAnswer answer(const std::string& id, Date at, std::optional<std::string> after = std::nullopt) {
    AskedAnswer a;
    a.id = id;
    a.who = "grok:grok-4.7";
    a.answer = id;
    a.at = at;
    a.after = std::move(after);
    return a;
}

// The first-seen times live in ChatLog itself and outlast a single merge, so they are cleared on
// both sides of each test. Otherwise an answer id used earlier could keep the place it was given
// there.
class ChatMerge : public ::testing::Test {
protected:
    void SetUp() override { ChatLog::forgetFirstSeen(); }
    void TearDown() override { ChatLog::forgetFirstSeen(); }
};

// orderCheck returns one text per broken rule, so an empty list means that they all hold.
TEST_F(ChatMerge, TheRuleCheckHoldsWithTheScriptsWording) { EXPECT_EQ(ChatLog::orderCheck(wording()), std::vector<std::string>{}); }

TEST_F(ChatMerge, TheRuleCheckHoldsWithTheShippedScript) {
    CoreEngine engine;
    EXPECT_EQ(ChatLog::orderCheck(ChatLog::Wording::of(engine)), std::vector<std::string>{});
}

TEST_F(ChatMerge, TheRuleCheckNamesWhatBroke) {
    auto broken = ChatLog::orderCheck({});
    // This has to stop the test on failure, because the next check reads broken[0].
    ASSERT_EQ(broken.size(), 1u) << "the order holds without wording; the welcome text does not";
    EXPECT_EQ(broken[0], "the welcome shows as your message: your message \"\"");
}

TEST_F(ChatMerge, AnswersByPromptPendingAndShares) {
    std::vector<ChatItem> items{{"u1", ChatItem::You{"hi @grok"}, base + 10s}, {"c1", ChatItem::Claude{"ok"}, base + 20s}};
    // An hour on, neither answer counts as newly arrived, so they are placed among the items
    // instead of at the end.
    const Date now = base + 1h;
    auto first = answer("a1", base + 15s);
    // The blank and the line end around the prompt must make no difference: the answer still
    // belongs to u1, whose text is "hi @grok".
    first.forPrompt = " hi @grok\n";
    auto second = answer("a2", base + 12s);
    second.forPrompt = "hi @grok";
    auto pending = answer("p", base + 11s);
    pending.pending = true;
    SharedPart s1, s2, s3, d;
    s1.id = "s1", s1.group = "g", s1.at = 1'000'016;
    s2.id = "s2", s2.group = "g", s2.at = 1'000'017;
    d.id = "d", d.group = "x", d.kind = "declined", d.at = 1'000'018;
    // This declined part has the same time as s1 and is passed in ahead of it, yet the group's
    // entry must still take its id from s1.
    s3.id = "s3", s3.group = "g", s3.kind = "declined", s3.at = 1'000'016;
    auto merged = ChatLog::merge(items, {first, second, pending}, {}, {s3, s1, s2, d}, now, wording());
    // Both answers follow u1 by date, a2 (12s) before a1 (15s). s1 and s2 become one entry at 16s,
    // ahead of c1 at 20s. The pending answer and group x, whose one part was declined, give no
    // entry.
    EXPECT_EQ(ids(merged), (std::vector<std::string>{"u1", "asked-a2", "asked-a1", "share-s1", "c1"}));
    auto* note = std::get_if<ChatItem::Note>(&merged[3].kind);
    ASSERT_TRUE(note);
    EXPECT_NE(note->text.find("\"s1\""), std::string::npos);
    EXPECT_NE(note->text.find("\"s2\""), std::string::npos);
    EXPECT_EQ(note->text.find("\"s3\""), std::string::npos) << "declined parts are left out";
}

TEST_F(ChatMerge, WithoutDatesEntriesFollowTheirNeighbour) {
    std::vector<ChatItem> items{{"a", ChatItem::You{"x"}, std::nullopt}, {"b", ChatItem::Claude{"y"}, std::nullopt}};
    // Both answers name "a" as their neighbour, so they go between "a" and "b", and their own
    // dates (5s, then 6s) decide which comes first.
    auto merged = ChatLog::merge(items, {answer("n", base + 5s, "a"), answer("m", base + 6s, "a")}, {}, {}, base + 1h, wording());
    EXPECT_EQ(ids(merged), (std::vector<std::string>{"a", "asked-n", "asked-m", "b"}));
    // With no items to hold on to, the answers' dates alone give the order, whatever order they
    // were passed in.
    auto empty = ChatLog::merge({}, {answer("late", base + 9s), answer("early", base + 1s)}, {}, {}, base + 1h, wording());
    EXPECT_EQ(ids(empty), (std::vector<std::string>{"asked-early", "asked-late"}));
}

TEST_F(ChatMerge, ArrivalFreshAnswersGoToTheEndAndStayLateOnesToTheirTime) {
    std::vector<ChatItem> items{{"u1", ChatItem::You{"a"}, base}, {"c1", ChatItem::Claude{"b"}, base + 60s}};
    // Dated 5 seconds ago, with transcript items dated after it (clocks disagree a little).
    auto fresh = answer("fresh", base + 55s);
    Date now = base + 60s;
    // By date the answer (55s) would go before c1 (60s), but it is only 5 seconds old and goes
    // last. This call also makes the answer known to ChatLog, which the next merge relies on.
    EXPECT_EQ(ids(ChatLog::merge(items, {fresh}, {}, {}, now, wording())), (std::vector<std::string>{"u1", "c1", "asked-fresh"}));
    // A minute later two more transcript items came; the answer keeps its place before them.
    items.push_back({"u2", ChatItem::You{"c"}, base + 100s});
    items.push_back({"c2", ChatItem::Claude{"d"}, base + 110s});
    now += 60s;
    // The answer is 65 seconds old by now, so its age no longer puts it at the end. What the first
    // merge remembered keeps it behind c1, and u2 (100s) and c2 (110s) go after it.
    EXPECT_EQ(ids(ChatLog::merge(items, {fresh}, {}, {}, now, wording())),
              (std::vector<std::string>{"u1", "c1", "asked-fresh", "u2", "c2"}));
    // Seen for the first time 10 minutes after its date: its own time.
    auto old = answer("old", base + 30s);
    // Dated 30s, it lands between u1 (0s) and c1 (60s). It needs an id that no earlier merge has
    // seen, or it would not count as a first sighting.
    EXPECT_EQ(ids(ChatLog::merge(items, {old}, {}, {}, base + 30s + 10min, wording())),
              (std::vector<std::string>{"u1", "asked-old", "c1", "u2", "c2"}));
}

TEST_F(ChatMerge, StillPending) {
    // The last value is how many lines with the same words the transcript already held when the
    // message was sent. The message counts as landed once there are more: one line against 0
    // settles it, one line against 1 does not.
    auto p = [](int seen) { return ChatLog::Provisional{"pending-1", "hi @grok", base, seen}; };
    const std::vector<ChatItem> none;
    const std::vector<ChatItem> once{{"u", ChatItem::You{"hi @grok\n"}, base}};
    EXPECT_EQ(ChatLog::stillPending({p(0)}, none, base).size(), 1u);
    EXPECT_EQ(ChatLog::stillPending({p(0)}, once, base).size(), 0u);
    EXPECT_EQ(ChatLog::stillPending({p(1)}, once, base).size(), 1u) << "the same words again wait for their own line";
    EXPECT_EQ(ChatLog::stillPending({p(0)}, none, base + 1h).size(), 1u) << "a message that never lands stays";
    // One matching line settles both messages, since each of them was sent with a count of 0.
    EXPECT_EQ(ChatLog::stillPending({p(0), p(0)}, once, base).size(), 0u);
}

TEST_F(ChatMerge, Captions) {
    const Date zero{};
    // This caption needs no date: the item has none, and its "queued-" id is enough.
    EXPECT_EQ(ChatLog::caption({"queued-0", ChatItem::You{"x"}, std::nullopt}, zero), "Queued: Claude reads it next");
    const ChatItem pending{"pending-1", ChatItem::You{"x"}, zero};
    // The caption is there at 120 seconds and still absent at 90, so the limit lies between the
    // two. An ordinary item such as u1 gets none even after an hour.
    EXPECT_EQ(ChatLog::caption(pending, zero + 120s), "waiting");
    EXPECT_EQ(ChatLog::caption(pending, zero + 5s), std::nullopt);
    EXPECT_EQ(ChatLog::caption(pending, zero + 90s), std::nullopt);
    EXPECT_EQ(ChatLog::caption({"u1", ChatItem::You{"x"}, zero}, zero + 1h), std::nullopt);
}

TEST_F(ChatMerge, QueuedOnScreen) {
    std::string line;
    // Forty box-drawing dashes make the rule above and below the input box. The prompt row between
    // two such rules is the box's own hint and must not be taken for a held message.
    for (int i = 0; i < 40; ++i) line += "\u2500";
    struct Row {
        const char* name;
        std::vector<std::string> rows;
        // One flag per screen row, or nothing when the colours are unknown. In the last case the
        // flags are set for "keep me" and "remove me", so both are queued although only the second
        // has the "Queued" row right below it; "Write a story" is unflagged and left out.
        std::optional<std::vector<bool>> look;
        std::vector<std::string> queued;
    };
    const std::vector<Row> rows{
        {"two held messages, one wrapped",
         {"\u276F Count slowly from 1 to 40", "", "\u276F second message typed while busy", "  \u23BF  Queued \u00B7 ctrl+x ctrl+s to send now",
          "\u276F a long one that wraps", "  onto the next row", "  \u23BF  Queued \u00B7 ctrl+x ctrl+s to send now",
          "\u00B7 Noodling\u2026", line, "\u276F Press up to edit queued messages", line},
         std::nullopt,
         {"second message typed while busy", "a long one that wraps onto the next row"}},
        {"a finished step isn't queued", {"\u276F hello", "  \u23BF  Done"}, std::nullopt, {}},
        {"with the colours, the message already sent is left out",
         {"\u276F Write a story", "", "\u276F keep me", "", "\u276F remove me", "  \u23BF  Queued \u00B7 ctrl+x ctrl+s to send now"},
         std::vector<bool>{false, false, true, false, true, true},
         {"keep me", "remove me"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChatLog::queuedOnScreen(row.rows, row.look), row.queued);
    }
}

TEST_F(ChatMerge, QueuedMatchAndWithQueued) {
    // "yes" is also how the queued text begins, but the entry that matches it in full wins, so the
    // result is that entry's number, 1.
    EXPECT_EQ(ChatLog::queuedMatch("yes do it", {{0, "yes"}, {1, "yes do it"}}, {}), 1u);
    auto you = [](std::string id, std::string text) { return ChatItem{std::move(id), ChatItem::You{std::move(text)}, std::nullopt}; };
    const Date now{};
    {
        std::vector<ChatItem> items{you("u1", "first"), {"c1", ChatItem::Claude{"ok"}, std::nullopt}, you("u2", "see that  pill twice")};
        auto out = ChatLog::withQueued(items, {"see that pill twice", "a new one"}, now);
        // u2 matches despite its double blank, moves to the end and keeps its id behind "queued-".
        // The second text matches no item, so it becomes a new one numbered by its place in the
        // list, 1.
        EXPECT_EQ(ids(out), (std::vector<std::string>{"u1", "c1", "queued-u2", "queued-1"}));
        EXPECT_EQ(std::get<ChatItem::You>(out[2].kind).text, "see that  pill twice") << "the chat keeps the user's words";
    }
    {
        std::vector<ChatItem> items{{"c0", ChatItem::Claude{"It appears in TestFlight once Apple has processed it."}, std::nullopt},
                                    you("pending-1", "bubble")};
        // The text read from the screen starts with a piece of Claude's answer, with its first
        // letter missing and asterisks added, before the real message. It must still be matched to
        // the pending item and not add a second bubble.
        auto out = ChatLog::withQueued(items, {"t appears in TestFlight once **Apple** bubble"}, now);
        EXPECT_EQ(ids(out), (std::vector<std::string>{"c0", "queued-pending-1"}));
    }
    {
        auto out = ChatLog::withQueued({you("p1", "bubble"), you("p2", "bubble"), you("p3", "bubble")}, {"bubble", "bubble", "bubble"}, now);
        // Each queued text takes an item of its own. If one item could be taken twice, two of
        // these bubbles would be left unmarked.
        EXPECT_EQ(ids(out), (std::vector<std::string>{"queued-p1", "queued-p2", "queued-p3"}));
    }
    {
        std::vector<ChatItem> items{you("old", "held long ago")};
        // Twelve later items put the old message out of reach of the match. The same words queued
        // now are a new message, so "old" stays where it is and queued-0 is added at the end.
        for (int i = 0; i < 12; ++i) items.push_back({"c" + std::to_string(i), ChatItem::Claude{"x"}, std::nullopt});
        auto out = ChatLog::withQueued(items, {"held long ago"}, now);
        EXPECT_EQ(out.front().id, "old");
        EXPECT_EQ(out.back().id, "queued-0");
    }
}

}  // namespace
}  // namespace tarvish::test
