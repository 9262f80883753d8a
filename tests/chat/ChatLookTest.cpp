// What the chat over the terminal shows, decided without a display: when it shows and where its
// layers lie, the group look, bubble corners and frames, text sizes, rows' grabs, work-group
// labels and details, reply segments, and the inline Markdown of Claude's text.
#include <gtest/gtest.h>

#include "chat/ChatLog.hpp"
#include "chat/ChatLook.hpp"
#include "chat/ChatMarkdown.hpp"

namespace tarvish::test {
namespace {

using ChatLook::Grab;
using Step = ChatItem::Step;

// Checks the chat's display rules as plain functions: items, sizes or text go in, and values come
// out that can be compared, with no widget or window involved. The three small builders make the
// items for the tables, and most tests are tables whose rows are named through SCOPED_TRACE, so a
// failure says which row broke. Several rules depend on how an item's id begins, so the ids in the
// rows are part of the input and not just labels.
ChatItem you(const std::string& id, const std::string& text) { return {id, ChatItem::You{text}, std::nullopt}; }
// The flag separates a question from a reply: a question is grabbed as a whole row, a reply
// through its segments.
ChatItem claude(const std::string& id, const std::string& text, bool asks = false) {
    return {id, ChatItem::Claude{text, asks}, std::nullopt};
}
ChatItem work(const std::string& id, std::vector<Step> steps) { return {id, ChatItem::Work{std::move(steps)}, std::nullopt}; }

TEST(ChatLook, WhenTheChatShowsAndWhereItsLowerBlockLies) {
    const std::vector<ChatItem> one{you("u1", "hi")};
    EXPECT_FALSE(ChatLook::shows(40, one)) << "exactly 40 covered shows nothing";
    // The limit is strict: 40 is not enough and 40.5 is.
    EXPECT_TRUE(ChatLook::shows(40.5, one));
    EXPECT_FALSE(ChatLook::shows(300, {})) << "an empty chat shows nothing even while Claude works";
    EXPECT_FALSE(ChatLook::lowerBlock(300, 16, 0)) << "no band, no block";
    auto band = ChatLook::lowerBlock(300, 16, 48);
    ASSERT_TRUE(band);
    // The block starts below the covered height and the gap, 300 + 16 = 316, and is as tall as the
    // band, so it ends at 316 + 48 = 364.
    EXPECT_EQ(band->top, 316);
    EXPECT_EQ(band->top + band->height, 364);
}

TEST(ChatLook, SizesCornersAndFrames) {
    EXPECT_EQ(ChatLook::textSizes(13), (ChatLook::TextSizes{13.5, 3}));
    // Twice the font size gives twice both numbers, so the sizes scale with the font instead of
    // adding a fixed amount.
    EXPECT_EQ(ChatLook::textSizes(26), (ChatLook::TextSizes{27, 6}));

    struct Radii {
        double height;
        ChatLook::Corners corners;
    };
    // No corner is larger than half the height: 30 gives 15, 20 gives 10. The tail's 6 stays until
    // half the height falls below it, so at 10 all four corners are 5.
    for (const auto& row : std::vector<Radii>{{40, {18, 18, 18, 6}}, {30, {15, 15, 15, 6}}, {20, {10, 10, 10, 6}}, {10, {5, 5, 5, 5}}}) {
        SCOPED_TRACE(row.height);
        EXPECT_EQ(ChatLook::corners(300, row.height, 18, 6, ChatLook::Tail::bottomLeading), row.corners);
    }
    // With the tail on the other side the small corner moves from fourth to third place, which
    // fixes the order of the four numbers.
    EXPECT_EQ(ChatLook::corners(300, 40, 18, 6, ChatLook::Tail::bottomTrailing), (ChatLook::Corners{18, 18, 6, 18}));

    // The first four values are the input and the last three the expected result. An empty
    // proposed width means that the parent sets no limit.
    struct Framed {
        const char* name;
        std::optional<double> proposed;
        double child;
        bool trailing, full;
        double x, width, row;
    };
    // Side bubbles get at most 75 % of the row: 400 * 0.75 = 300, and 760 * 0.75 = 570. A bubble
    // on the right starts at the row's width minus its own, 400 - 250 = 150 or 400 - 300 = 100; on
    // the left x is 0. Full rows skip the 75 % limit but not the row's width.
    const std::vector<Framed> frames{
        {"a short answer on the right", 400, 250, true, false, 150, 250, 400},
        {"a long answer limited to 75 %", 400, 1000, true, false, 100, 300, 400},
        {"no proposed width: 760, a side bubble at most 570", std::nullopt, 2000, false, false, 0, 570, 760},
        {"full rows use the whole width", 400, 1000, false, true, 0, 400, 400},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(ChatLook::frame(f.proposed, f.child, f.trailing, f.full), (ChatLook::Frame{f.row, f.x, f.width}));
    }
}

TEST(ChatLook, GroupLook) {
    AskedAnswer answer;
    answer.id = "g1";
    answer.who = "grok:grok-4.7";
    struct Row {
        const char* name;
        std::vector<ChatItem> items;
        // A fixed choice for pictures. When set it wins over both the items and the room, as the
        // last two rows show in either direction; when empty those two decide.
        std::optional<bool> still;
        bool roomGuest;
        bool group;
    };
    const std::vector<Row> rows{
        {"plain chat", {you("u", "a"), claude("c", "b")}, std::nullopt, false, false},
        {"a guest in the room", {you("u", "a")}, std::nullopt, true, true},
        {"a guest's answer", {you("u", "a"), {"asked-g1", answer, std::nullopt}}, std::nullopt, false, true},
        {"one share note", {you("u", "a"), {"share-x", ChatItem::Note{"shared"}, std::nullopt}}, std::nullopt, false, true},
        {"a picture forces it off", {{"asked-g1", answer, std::nullopt}}, false, true, false},
        {"a picture forces it on", {you("u", "a")}, true, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ChatLook::group(r.items, r.still, r.roomGuest), r.group);
    }
}

TEST(ChatLook, RowGrabsSummariesAndDetails) {
    const Step ran{"t1", "Ran npm test", "", false};
    // Only the middle step has its failed flag set, so anyFailed has to look past the first step.
    const std::vector<Step> three{ran, {"t2", "Read a.ts", "", true}, {"t3", "Thought it through", "", false}};
    EXPECT_EQ(ChatLook::summary({ran}), "Ran npm test");
    // A single step is summed up by its own title; several become a count.
    EXPECT_EQ(ChatLook::summary(three), "Working \u00B7 3 steps");
    EXPECT_FALSE(ChatLook::anyFailed({ran}));
    EXPECT_TRUE(ChatLook::anyFailed(three));

    struct Row {
        const char* name;
        ChatItem item;
        // Empty where the row as a whole cannot be grabbed: a reply, whose segments carry their
        // own grabs, and a note.
        std::optional<Grab> grab;
    };
    const std::vector<Row> rows{
        {"your message", you("u1", "fix it"), Grab{"u1", "fix it", "your message", std::nullopt}},
        {"Claude's question", claude("c1", "Shall I?", true), Grab{"c1", "Shall I?", "Claude's question", std::nullopt}},
        {"a reply grabs per segment", claude("c2", "Done."), std::nullopt},
        {"one step", work("w1", {ran}), Grab{"w1", ChatLog::text(work("w1", {ran})), "Ran npm test", std::nullopt}},
        {"three steps", work("w3", three), Grab{"w3", ChatLog::text(work("w3", three)), "Claude's work (3 steps)", std::nullopt}},
        {"a note", {"n", ChatItem::Note{"x"}, std::nullopt}, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ChatLook::rowGrab(r.item), r.grab);
    }

    // Blank lines are dropped before counting, so they use up none of the 8 places; cutting first
    // would leave fewer lines of text.
    EXPECT_EQ(ChatLook::shownDetail("1\n\n2\n3\n\n\n4\n5\n6\n7\n8\n9\n10\n\n11\n12"), "1\n2\n3\n4\n5\n6\n7\n8")
        << "a detail of 12 lines with blank lines between shows its first 8 non-empty lines";
    EXPECT_EQ(ChatLook::shownDetail(""), "");

    // It takes both a queued id and a session: the next two checks each remove one of them.
    EXPECT_TRUE(ChatLook::canTakeBack(you("queued-1", "later"), true));
    EXPECT_FALSE(ChatLook::canTakeBack(you("queued-1", "later"), false)) << "no session to take it from";
    EXPECT_FALSE(ChatLook::canTakeBack(you("pending-1", "sent"), true));
    // A fixed moment in place of the real clock keeps the ages below exact.
    const auto now = ChatItem::Date(std::chrono::seconds(2'000'000'000));
    EXPECT_EQ(ChatLog::caption(you("queued-1", "later"), now), "Queued: Claude reads it next");
    ChatItem old = you("pending-1", "sent");
    // The caption of a sent message depends on its age; at 91 seconds without having been read it
    // says that it is waiting.
    old.at = now - std::chrono::seconds(91);
    EXPECT_EQ(ChatLog::caption(old, now), "waiting");
}

TEST(ChatLook, ReplySegments) {
    // Packs a segment's grab id, kind and name into one string, so a whole split can be compared
    // in a single check.
    auto ids = [](const std::vector<ChatLook::Segment>& parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.push_back(p.grab.id + (p.code ? " code " : " text ") + p.grab.about);
        return out;
    };
    // Without three backticks the script is not asked: one plain segment grabbed as the item.
    auto plain = ChatLook::segments("c1", "Just text with `one` tick.", nullptr);
    EXPECT_EQ(ids(plain), std::vector<std::string>{"c1 text Claude's reply"});
    EXPECT_EQ(plain[0].grab.after, "c1");

    const std::string fenced = "Here:\n```js\nlet a = 1;\n```\nDone.";
    // Takes the script's answer as ready JSON, so the splitting can be tested without running a
    // script.
    auto three = ChatLook::segmentsFrom(
        "c2", fenced, R"([{"code":false,"text":"Here:"},{"code":true,"text":"let a = 1;"},{"code":false,"text":"Done."}])");
    EXPECT_EQ(ids(three), (std::vector<std::string>{"c2-0 text Claude's reply", "c2-1 code a code block", "c2-2 text Claude's reply"}));
    EXPECT_EQ(three[1].text, "let a = 1;");
    // Each part gets its own id with a number added, while `after` keeps the id of the whole item,
    // so a part can be traced back to its reply.
    EXPECT_EQ(three[2].grab.after, "c2");

    // An empty or broken answer shows the reply whole instead of nothing.
    for (const char* answer : {"[]", "undefined", "", R"([{"code":true}])", R"({"text":"x"})"}) {
        SCOPED_TRACE(answer);
        auto whole = ChatLook::segmentsFrom("c3", fenced, answer);
        ASSERT_EQ(whole.size(), 1u);
        EXPECT_EQ(whole[0].text, fenced);
        EXPECT_FALSE(whole[0].code);
        EXPECT_EQ(whole[0].grab.id, "c3");
    }
}

TEST(ChatMarkdown, InlineOnlyAsTyped) {
    using ChatMarkdown::Span;
    using ChatMarkdown::Style;
    struct Row {
        const char* name;
        std::string in;
        std::string text;
        // Start and end are offsets into the rendered text, not the typed one, and the end is not
        // included: in "an em c x" the word "em" is 3 to 5.
        std::vector<Span> spans;
    };
    // Only inline marks are turned into styles; headings, lists, quotes, fences, HTML and entities
    // stay as typed. The order of spans counts, because the lists are compared as they are: in the
    // nested row the inner emphasis, 2 to 3, comes before the strong span around it, 0 to 3. A
    // line end inside a span counts as one place, so "one", the break and "two" make 0 to 7.
    const std::vector<Row> rows{
        {"strong without its asterisks", "**b**", "b", {{0, 1, Style::strong}}},
        {"a heading as typed", "# h", "# h", {}},
        {"HTML literal", "<b>x</b>", "<b>x</b>", {}},
        {"leading blanks kept", "   four\n  two", "   four\n  two", {}},
        {"lists and quotes as typed, line ends kept", "- one\n> two\n\n1. three", "- one\n> two\n\n1. three", {}},
        {"a fence line as typed", "```\ncode", "```\ncode", {}},
        {"emphasis, code, strike", "an *em* `c` ~~x~~", "an em c x", {{3, 5, Style::emphasis}, {6, 7, Style::code}, {8, 9, Style::strike}}},
        {"a link shows its words", "see [docs](https://x.dev)", "see docs", {{4, 8, Style::link}}},
        {"nested", "**a *b***", "a b", {{2, 3, Style::emphasis}, {0, 3, Style::strong}}},
        {"a span over two lines", "**one\ntwo**", "one\ntwo", {{0, 7, Style::strong}}},
        {"an entity as typed", "a &amp; b", "a &amp; b", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto out = ChatMarkdown::render(r.in);
        EXPECT_EQ(out.text, r.text);
        EXPECT_EQ(out.spans, r.spans);
    }
}

}  // namespace
}  // namespace tarvish::test
