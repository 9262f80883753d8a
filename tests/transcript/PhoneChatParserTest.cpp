// The phone chat parser and its cache: the edge cases as one table, trimming, the captured
// 2.1.348 transcripts read in two uneven pieces against the whole read, a replaced file and the
// cache's eviction.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../TestSupport.hpp"
#include "transcript/PhoneChatCache.hpp"
#include "transcript/PhoneChatParser.hpp"

namespace tarvish::test {
namespace {

// A message written as "id role:text", with " (queued)" when it waits in Claude Code's queue.
std::string describe(const JSONValue& m) {
    std::string out = m.stringOr("id") + " " + m.stringOr("role") + ":" + m.stringOr("text");
    // The whole optional is compared, so a missing flag and a false one both print no mark; only
    // an explicit true adds it.
    if (m.boolAt("queued") == std::optional<bool>(true)) out += " (queued)";
    return out;
}

std::vector<std::string> describeAll(const JSONValue::Array& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(describe(m));
    return out;
}

// The content goes in as raw JSON, so a plain text must bring its own quotes and an array its
// brackets. The extra fields sit right before the next key and need a trailing comma, as in
// "isMeta":true, and an empty uuid leaves the key out altogether, which is how the line-number ids
// are tested.
std::string user(const std::string& uuid, const std::string& contentJson, const std::string& extra = "") {
    return R"({"type":"user",)" + extra + (uuid.empty() ? "" : R"("uuid":")" + uuid + R"(",)") +
           R"("timestamp":"2026-11-26T09:00:00.000Z","message":{"role":"user","content":)" + contentJson + "}}";
}

// The record's uuid is built from the text and differs from the message id, so replies "a", "b"
// and "c" under m1 are three records of one message. The text is not escaped, so it must hold no
// quotes or backslashes.
std::string reply(const std::string& messageId, const std::string& text) {
    return R"({"type":"assistant","uuid":"u-)" + text + R"(","timestamp":"2026-11-26T09:00:01.000Z","message":{"id":")" +
           messageId + R"(","role":"assistant","content":[{"type":"text","text":")" + text + R"("}]}})";
}

// The content key is left out when the text is empty, the shape used here for popAll and dequeue.
// These records carry no timestamp.
std::string queue(const std::string& operation, const std::string& content = "") {
    return R"({"type":"queue-operation","operation":")" + operation + R"(")" +
           (content.empty() ? "" : R"(,"content":")" + content + R"(")") + "}";
}

std::string queuedCommand(const std::string& uuid, const std::string& prompt) {
    return R"({"type":"attachment","uuid":")" + uuid +
           R"(","timestamp":"2026-11-26T09:00:02.000Z","attachment":{"type":"queued_command","prompt":")" + prompt +
           R"(","origin":{"kind":"human"}}})";
}

// Every element gets a line break, so an element's index is its line number, counted from 0, as
// long as it holds no line break itself.
JSONValue::Array parse(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return PhoneChatParser::transcriptMessages(text);
}

TEST(PhoneChatParser, EdgeCases) {
    struct Row {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> want;
    };
    const std::vector<Row> rows = {
        {"a reply of three lines is one message",
         {reply("m1", "a"), reply("m1", "b"), reply("m1", "c")},
         {"m1 assistant:a\nb\nc"}},
        {"a tool result with text beside it gives nothing",
         {user("u1", R"([{"type":"text","text":"hi"},{"type":"tool_result","tool_use_id":"t","content":"x"}])")},
         {}},
        {"text blocks join with a line break",
         {user("u1", R"([{"type":"text","text":"one"},{"type":"image"},{"type":"text","text":"two"}])")},
         {"u1 user:one\ntwo"}},
        {"only pasted-content tags give nothing",
         {user("u1", R"("<pasted_content id=\"1\">\n</pasted_content>")")},
         {}},
        {"a local command is harness text", {user("u1", R"("<command-name>/clear</command-name>")")}, {}},
        {"a compact summary gives nothing",
         {user("u1", R"("Summary of before")", R"("isCompactSummary":true,)")},
         {}},
        {"a sidechain false is read", {user("u1", R"("hello")", R"("isSidechain":false,)")}, {"u1 user:hello"}},
        {"meta and transcript-only records give nothing",
         {user("u1", R"("a")", R"("isMeta":true,)"), user("u2", R"("b")", R"("isVisibleInTranscriptOnly":true,)")},
         {}},
        {"a flag that is not a boolean does not count", {user("u1", R"("a")", R"("isMeta":"true",)")}, {"u1 user:a"}},
        {"no uuid: the line number, empty lines counted",
         {"", "", "not json", "[1,2]", "", "", "", user("", R"("seventh")")},
         {"line-7 user:seventh"}},
        {"a held prompt is queued under its enqueue line",
         {"", "", "", "", "", "", "", "", "", queue("enqueue", "wait for me")},
         {"queued-held-9 user:wait for me (queued)"}},
        {"popAll empties the queue", {queue("enqueue", "a"), queue("enqueue", "b"), queue("popAll")}, {}},
        {"remove matches the words, spacing aside",
         {queue("enqueue", "keep"), queue("enqueue", "take   this"), queue("remove", "take this")},
         {"queued-held-0 user:keep (queued)"}},
        {"dequeue takes the first", {queue("enqueue", "a"), queue("enqueue", "b"), queue("dequeue")},
         {"queued-held-1 user:b (queued)"}},
        {"the seven lines of the queue",
         {queue("enqueue", "keep me"), queue("enqueue", "delete me"), queue("popAll"), queue("enqueue", "keep me"),
          queue("enqueue", "taken"), queue("remove", "taken"), queuedCommand("a1", "taken")},
         {"a1 user:taken", "queued-held-3 user:keep me (queued)"}},
        {"pasted-content tags around a text go, escaped closing too",
         {user("u1", R"("<pasted_content id=\"1\">\ninner text\n<\\/pasted_content>")")},
         {"u1 user:inner text"}},
        {"an assistant without a message id uses the record id",
         {R"({"type":"assistant","uuid":"r9","message":{"content":[{"type":"text","text":"hey"}]}})"},
         {"r9 assistant:hey"}},
        {"tool uses and thinking are not shown",
         {R"({"type":"assistant","uuid":"r1","message":{"id":"m","content":[{"type":"thinking","thinking":"hm"},{"type":"tool_use","id":"t","name":"Bash","input":{}}]}})"},
         {}},
        {"other record kinds are ignored",
         {R"({"type":"system","uuid":"s","content":"user said"})", R"({"uuid":"x","message":{"content":"user"}})"},
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(describeAll(parse(row.lines)), row.want);
    }
}

TEST(PhoneChatParser, TimesAreTheRecordsOwnText) {
    // The queued prompt is fed second but comes out last, so the user record without a timestamp
    // is at index 1.
    auto messages = parse({user("u1", R"("hi")"), queue("enqueue", "later"),
                           R"({"type":"user","uuid":"u2","message":{"content":"no time"}})"});
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].stringAt("at"), std::optional<std::string>("2026-11-26T09:00:00.000Z"));
    // A user record without a timestamp still has the field, as an empty text; a queued message
    // gives nothing for it.
    EXPECT_EQ(messages[1].stringAt("at"), std::optional<std::string>(""));
    EXPECT_FALSE(messages[2]["at"]) << "queued messages carry no time";
    EXPECT_EQ(messages[2].boolAt("queued"), std::optional<bool>(true));
}

// Past 1200 messages the list keeps its last 600; a reply whose first line was trimmed away
// starts again as a new message, and the index of the later ones still points right.
TEST(PhoneChatParser, Trimming) {
    PhoneChatParser p;
    std::int64_t line = 0;
    p.feed(reply("old", "first"), line++);
    // Together with "old" this makes 1200 messages, exactly the limit, so nothing is cut yet.
    for (int i = 0; i < 1199; ++i) p.feed(user("u" + std::to_string(i), "\"m\""), line++);
    p.feed(reply("late", "x"), line++);  // the 1201st
    ASSERT_EQ(p.out().size(), PhoneChatParser::keptAfterTrim);
    // 1201 messages less the 600 kept: "old" and u0 to u599 are gone.
    EXPECT_EQ(p.dropped(), 601u);
    EXPECT_EQ(p.out().back().stringOr("text"), "x");
    // "late" was at index 1200 and is at 599 after the cut. Its second line can only join the
    // first if the stored index moved down by the 601 dropped.
    p.feed(reply("late", "y"), line++);
    EXPECT_EQ(p.out().back().stringOr("text"), "x\ny") << "the index follows the trim";
    // "old" was at index 0, which now belongs to another message. Its entry must be gone from the
    // index, or this text would be added to a message it has nothing to do with.
    p.feed(reply("old", "second"), line++);
    EXPECT_EQ(describe(p.out().back()), "old assistant:second");
    EXPECT_EQ(p.out().size(), PhoneChatParser::keptAfterTrim + 1);
}

// Each captured transcript, through the cache in two uneven pieces (the second piece starting in
// the middle of a line), gives exactly the whole read, ids included.
TEST(PhoneChatCache, CapturedTranscriptsInTwoPiecesEqualTheWhole) {
    for (const char* name : {"transcript.jsonl", "queued.jsonl"}) {
        SCOPED_TRACE(name);
        const std::string whole = readFile(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/claude-code/" + name);
        // An empty or shortened fixture would make the two reads agree without proving anything,
        // so its size and then the number of messages are checked first.
        ASSERT_GT(whole.size(), 1000u);
        const auto wanted = PhoneChatParser::transcriptMessages(whole);
        ASSERT_GE(wanted.size(), 3u);
        // For a file of 3000 bytes the cuts would be at 1007 and 2401.
        for (std::size_t cut : {whole.size() / 3 + 7, whole.size() * 4 / 5 + 1}) {
            TempDir dir;
            const std::string path = dir / "t.jsonl";
            writeFile(path, whole.substr(0, cut));
            PhoneChatCache cache;
            // The result is not needed; the call leaves the cache part of the way through the
            // file, so the next one has to continue from there.
            cache.messages(path);
            // The stream is a temporary: it is flushed and closed at the end of this statement,
            // before the cache reads the file again.
            std::ofstream(path, std::ios::app) << whole.substr(cut);
            EXPECT_EQ(describeAll(cache.messages(path)), describeAll(wanted)) << "cut at " << cut;
            EXPECT_EQ(cache.messages(path), wanted);
        }
    }
}

TEST(PhoneChatParser, CapturedTranscriptReadsAsTyped) {
    const auto messages =
        parse({readFile(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/claude-code/transcript.jsonl")});
    std::vector<std::string> texts;
    for (const auto& m : messages) texts.push_back(m.stringOr("role") + ":" + m.stringOr("text"));
    EXPECT_EQ(texts, (std::vector<std::string>{"user:Start the site [[say Open http://localhost:3000 to see it.]]",
                                               "assistant:Open http://localhost:3000 to see it.",
                                               "user:Write the marker [[bash echo ran-by-claude > marker.txt]]",
                                               "assistant:Done."}));
}

// A queued command shows as the user's message under its attachment record's id.
TEST(PhoneChatParser, CapturedQueueEndsAsTheUsersMessages) {
    const std::string text = readFile(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/claude-code/queued.jsonl");
    std::vector<std::string> users;
    for (const auto& m : PhoneChatParser::transcriptMessages(text))
        if (m.stringOr("role") == "user") {
            // A flag still set here would mean a prompt was left on the queue after its attachment
            // had arrived.
            EXPECT_FALSE(m["queued"]) << m.json();
            users.push_back(m.stringOr("text"));
        }
    EXPECT_EQ(users, (std::vector<std::string>{"Wait for it [[bash sleep 6]]", "first while busy", "second while busy"}));
}

TEST(PhoneChatCache, ReplacedFileStartsOver) {
    TempDir dir;
    const std::string path = dir / "t.jsonl";
    // The first content is the longer one, so a position remembered from it lies beyond the end of
    // the file that replaces it.
    writeFile(path, user("u1", R"("first file, long enough to be longer than the next")") + "\n" + user("u2", R"("two")") + "\n");
    PhoneChatCache cache;
    EXPECT_EQ(cache.messages(path).size(), 2u);
    const std::string other = dir / "other";
    writeFile(other, user("n1", R"("new")") + "\n");
    // The rename puts a different file under the same path in one step, and nothing tells the
    // cache about it.
    std::filesystem::rename(other, path);
    EXPECT_EQ(describeAll(cache.messages(path)), (std::vector<std::string>{"n1 user:new"}));
}

// A file written again with the same size right after it was read (within one timestamp tick
// of the file system) is still read again.
TEST(PhoneChatCache, ASameSizeRewriteJustAfterAReadIsSeen) {
    TempDir dir;
    const std::string path = dir / "t.jsonl";
    PhoneChatCache cache;
    // Equal lengths keep the file size the same, and one cache sees all three, so neither the size
    // nor a coarse timestamp can show the change.
    for (const char* text : {"aaaa", "bbbb", "cccc"}) {
        writeFile(path, user("u1", std::string("\"") + text + "\"") + "\n");
        EXPECT_EQ(describeAll(cache.messages(path)), (std::vector<std::string>{std::string("u1 user:") + text}));
    }
}

// A transcript quiet for a while is looked at by its stat alone: the same shared messages come
// back, and a line appended or the file replaced by one of the same size is still seen.
TEST(PhoneChatCache, AQuietTranscriptIsHandedOnUntilItChanges) {
    TempDir dir;
    const std::string path = dir / "t.jsonl";
    writeFile(path, user("u1", R"("one")") + "\n");
    std::this_thread::sleep_for(std::chrono::nanoseconds(PhoneChatCache::settledNanoseconds) + std::chrono::milliseconds(50));
    PhoneChatCache cache;
    const auto first = cache.current(path);
    // The pointers are compared, not the messages, so an equal list built anew would fail. Keeping
    // the first one alive also means its address can't be given to a new list.
    EXPECT_EQ(cache.current(path), first) << "the same shared messages";

    std::ofstream(path, std::ios::app) << user("u2", R"("two")") << "\n";
    EXPECT_EQ(describeAll(*cache.current(path)), (std::vector<std::string>{"u1 user:one", "u2 user:two"}));

    // The append made the file recent again, so it has to settle once more before the shared list
    // can be expected.
    std::this_thread::sleep_for(std::chrono::nanoseconds(PhoneChatCache::settledNanoseconds) + std::chrono::milliseconds(50));
    const auto settled = cache.current(path);
    EXPECT_EQ(cache.current(path), settled);
    const std::string other = dir / "other";
    // "new" is as long as "one" and the ids are of equal length, so both files have the same
    // number of bytes.
    writeFile(other, user("n1", R"("new")") + "\n" + user("n2", R"("two")") + "\n");
    ASSERT_EQ(std::filesystem::file_size(other), std::filesystem::file_size(path));
    std::filesystem::rename(other, path);
    EXPECT_EQ(describeAll(*cache.current(path)), (std::vector<std::string>{"n1 user:new", "n2 user:two"}));
}

TEST(PhoneChatCache, TheFortyFirstPathEvictsAnother) {
    TempDir dir;
    PhoneChatCache cache;
    std::vector<std::string> paths;
    for (int i = 0; i < 41; ++i) {
        paths.push_back(dir / ("t" + std::to_string(i) + ".jsonl"));
        writeFile(paths.back(), user("u", R"("x")") + "\n");
        cache.messages(paths.back());
    }
    EXPECT_LE(cache.size(), PhoneChatCache::maxEntries);
    EXPECT_TRUE(cache.holds(paths.back()));
    int held = 0;
    for (const auto& p : paths) held += cache.holds(p) ? 1 : 0;
    // Exactly one of the 41 was dropped; which one is left open.
    EXPECT_EQ(held, 40);
}

}  // namespace
}  // namespace tarvish::test
