// The transcript parser and the text rules: edge cases as one table, the held queue, the item
// limit, bad input, the captured 2.1.348 transcript, the last-turn failure check.
#include <gtest/gtest.h>

#include <fstream>

#include "../TestSupport.hpp"
#include "transcript/ChatLog.hpp"
#include "transcript/LogFollower.hpp"
#include "platform/TranscriptRecord.hpp"

namespace tarvish::test {
namespace {

using ChatLog::Parser;

// Fixed answers for the two checks that result() takes, so that a row's outcome depends on the
// parser's own rules alone.
const ChatLog::Test never = [](const std::string&) { return false; };
const ChatLog::Test always = [](const std::string&) { return true; };

// The index of each line is passed as its line number and shows up in ids such as line-7 and
// queued-held-1. The two checks come in only at result(), after all lines have been fed, because
// whether a text asks depends on what follows it.
std::vector<ChatItem> parse(const std::vector<std::string>& lines, const ChatLog::Test& asks = never,
                            const ChatLog::Test& failed = never) {
    Parser p;
    for (std::size_t i = 0; i < lines.size(); ++i) p.feed(lines[i], static_cast<std::int64_t>(i));
    return p.result(asks, failed);
}

// Items written as "id you:text", "id claude:text", "id claude?:text" (asking),
// "id work[title|detail|failed,...]".
std::string describe(const ChatItem& item) {
    // One compact text per item, so a whole conversation can be compared in one go. The id comes
    // first and ends at the first blank, which the captured-transcript tests use to cut it off.
    std::string out = item.id + " ";
    if (auto* y = std::get_if<ChatItem::You>(&item.kind)) return out + "you:" + y->text;
    if (auto* c = std::get_if<ChatItem::Claude>(&item.kind)) return out + (c->asks ? "claude?:" : "claude:") + c->text;
    if (auto* w = std::get_if<ChatItem::Work>(&item.kind)) {
        out += "work[";
        for (std::size_t i = 0; i < w->steps.size(); ++i) {
            const auto& s = w->steps[i];
            out += (i ? "," : "") + s.id + "|" + s.title + "|" + s.detail + (s.failed ? "|failed" : "");
        }
        return out + "]";
    }
    if (auto* n = std::get_if<ChatItem::Note>(&item.kind)) return out + "note:" + n->text;
    return out + "asked";
}

std::vector<std::string> describe(const std::vector<ChatItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(describe(i));
    return out;
}

std::string user(const std::string& uuid, const std::string& content) {
    return R"({"type":"user","uuid":")" + uuid + R"(","message":{"content":)" + content + "}}";
}
// The extra text goes inside the message object, not beside the uuid, and needs its own trailing
// comma, as the synthetic model row shows.
std::string assistant(const std::string& uuid, const std::string& content, const std::string& extra = "") {
    return R"({"type":"assistant","uuid":")" + uuid + R"(","message":{)" + extra + R"("content":)" + content + "}}";
}
// The record's uuid ("a-t1") differs from the tool use id ("t1"), so an expected id such as w-t1
// proves that steps are named after the tool use.
std::string toolUse(const std::string& id, const std::string& name = "Bash", const std::string& input = R"({"command":"ls"})") {
    return assistant("a-" + id, R"([{"type":"tool_use","id":")" + id + R"(","name":")" + name + R"(","input":)" + input + "}]");
}
// Results arrive in user records and are tied to their step by tool_use_id alone. The flag
// is_error is always written here, also as false; a row that needs it absent spells the record
// out.
std::string toolResult(const std::string& id, const std::string& text, bool error = false) {
    return user("r-" + id, R"([{"type":"tool_result","tool_use_id":")" + id + R"(","is_error":)" + (error ? "true" : "false") +
                               R"(,"content":")" + text + "\"}]");
}
std::string queue(const std::string& op, const std::string& content = "") {
    return R"({"type":"queue-operation","operation":")" + op + "\"" + (content.empty() ? "" : R"(,"content":")" + content + "\"") + "}";
}

TEST(TranscriptParser, EdgeCases) {
    struct Row {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> items;
        ChatLog::Test asks = never;
        ChatLog::Test failed = never;
    };
    const std::vector<Row> rows{
        {"an empty object and an array give nothing and do not stop later lines",
         {"{}", "[1,2]", user("u1", R"("hi")")}, {"u1 you:hi"}},
        {"isMeta, a synthetic model, sidechain, compact summary and transcript-only records give nothing",
         {R"({"type":"user","uuid":"m","isMeta":true,"message":{"content":"meta"}})",
          assistant("s", R"([{"type":"text","text":"synthetic"}])", R"("model":"<synthetic>",)"),
          R"({"type":"user","uuid":"sc","isSidechain":true,"message":{"content":"side"}})",
          R"({"type":"user","uuid":"cs","isCompactSummary":true,"message":{"content":"summary"}})",
          R"({"type":"user","uuid":"vo","isVisibleInTranscriptOnly":true,"message":{"content":"only"}})"},
         {}},
        {"a record without uuid on line 7 is line-7",
         {"{}", "{}", "{}", "{}", "{}", "{}", "{}", R"({"type":"user","message":{"content":"seven"}})"}, {"line-7 you:seven"}},
        {"a tool use, its result, another tool use: one group of two steps",
         {toolUse("t1"), toolResult("t1", "out 1"), toolUse("t2", "Read", R"({"file_path":"/a/b/c.txt"})")},
         {"w-t1 work[t1|Ran ls|out 1,t2|Read c.txt|]"}},
        {"Claude's text between two tool uses splits them",
         {toolUse("t1"), assistant("c", R"([{"type":"text","text":"between"}])"), toolUse("t2")},
         {"w-t1 work[t1|Ran ls|]", "c-0 claude:between", "w-t2 work[t2|Ran ls|]"}},
        {"a failed result the test accepts marks only that step",
         {toolUse("t1"), toolResult("t1", "boom", true), toolUse("t2"), toolResult("t2", "fine")},
         {"w-t1 work[t1|Ran ls|boom|failed,t2|Ran ls|fine]"}, never, always},
        {"with a failed test that always says no, nothing is failed",
         {toolUse("t1"), toolResult("t1", "boom", true)}, {"w-t1 work[t1|Ran ls|boom]"}},
        {"a text followed only by work and then nothing asks",
         {assistant("c", R"([{"type":"text","text":"Shall I?"}])"), toolUse("t1")}, {"c-0 claude?:Shall I?", "w-t1 work[t1|Ran ls|]"}, always},
        {"a text followed by another text doesn't ask",
         {assistant("c", R"([{"type":"text","text":"one"},{"type":"text","text":"two"}])")}, {"c-0 claude:one", "c-1 claude?:two"}, always},
        {"a text followed by a held prompt asks",
         {assistant("c", R"([{"type":"text","text":"Shall I?"}])"), queue("enqueue", "yes")},
         {"c-0 claude?:Shall I?", "queued-held-1 you:yes"}, always},
        {"enqueue keep, enqueue delete, remove with two spaces: keep is held, last",
         {queue("enqueue", "keep me"), queue("enqueue", "delete me"), queue("remove", "delete  me"), user("u", R"("after")")},
         {"u you:after", "queued-held-0 you:keep me"}},
        {"popAll empties the held prompts; dequeue on an empty queue does nothing",
         {queue("enqueue", "a"), queue("enqueue", "b"), queue("popAll"), queue("dequeue"), queue("enqueue", "c"), queue("dequeue")}, {}},
        {"harness output or blanks enqueue nothing",
         {queue("enqueue", "<local-command-stdout>x</local-command-stdout>"), queue("enqueue", "   ")}, {}},
        {"an empty thought still adds a step",
         {assistant("a", R"([{"type":"thinking","thinking":""}])")}, {"w-a-0 work[a-0|Thought it through|]"}},
        {"each text block of one user record is a row with an id of its own (the chat keeps one row per id)",
         {user("u", R"([{"type":"text","text":"one"},{"type":"image"},{"type":"text","text":" "},{"type":"text","text":"two"},{"type":"text","text":"three"}])")},
         {"u-t you:one", "u-t1 you:two", "u-t2 you:three"}},
        {"an editor's note on the open file, then the prompt: the prompt shows",
         {user("i", R"([{"type":"text","text":"<ide_opened_file>The user opened the file /p/a.ts in the IDE.</ide_opened_file>"},{"type":"text","text":"fix the test"}])")},
         {"i-t you:<ide_opened_file>The user opened the file /p/a.ts in the IDE.</ide_opened_file>", "i-t1 you:fix the test"}},
        {"harness texts never become your messages",
         {user("h1", R"("<command-name>/clear</command-name>")"), user("h2", R"("  \n<local-command-stdout>ok</local-command-stdout>")"),
          user("b", R"("<b>bold</b> is yours")")},
         {"b you:<b>bold</b> is yours"}},
        {"pasted-content wrappers are removed, the escaped closing form too",
         {user("p", R"("<pasted_content id=\"1\">\ninner text\n<\\/pasted_content>\n")")}, {"p you:inner text"}},
        {"a queued command typed by a person is yours; another origin or mode is not",
         {R"({"type":"attachment","uuid":"q1","attachment":{"type":"queued_command","prompt":"typed"}})",
          R"({"type":"attachment","uuid":"q2","attachment":{"type":"queued_command","prompt":"hook","origin":{"kind":"hook"}}})",
          R"({"type":"attachment","uuid":"q3","attachment":{"type":"queued_command","prompt":"bash","commandMode":"bash"}})",
          R"({"type":"attachment","uuid":"q4","attachment":{"type":"queued_command","prompt":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}]}})"},
         {"q1-q you:typed", "q4-q you:a\nb"}},
        {"a result as a list of objects keeps only the text strings",
         {toolUse("t1"), user("r", R"([{"type":"tool_result","tool_use_id":"t1","content":[{"type":"text","text":"x"},{"type":"image"},{"type":"text","text":"y"}]}])")},
         {"w-t1 work[t1|Ran ls|x\ny]"}},
        {"a result for a step never seen is ignored", {toolResult("nope", "x")}, {}},
        {"a repeated key keeps its last value",
         {R"({"type":"system","type":"user","uuid":"x","uuid":"d","message":{"content":"first"},"message":{"content":"last"}})"},
         {"d you:last"}},
        {"wrong types count as absent",
         {R"({"type":"user","uuid":5,"message":"text","isMeta":"true"})", R"({"type":"user","uuid":"w","isMeta":1,"message":{"content":7}})",
          R"({"type":"assistant","uuid":"a","message":{"content":[{"type":"text","text":7},"loose",{"type":"text","text":"ok"}]}})"},
         {"a-2 claude:ok"}},
        {"an escaped type is still read", {R"({"type":"\u0075ser","uuid":"e","message":{"content":"escaped"}})"}, {"e you:escaped"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(describe(parse(row.lines, row.asks, row.failed)), row.items);
    }
}

TEST(TranscriptParser, StepTitles) {
    struct Row {
        const char* name;
        const char* tool;
        const char* input;
        const char* title;
    };
    // The first Bash row skips two empty lines and keeps the two blanks before make, which with
    // the one after Ran makes three. The Grep pattern has 43 characters and loses its XYZ. A tool
    // without a title of its own is named as it is, and an empty name gives Worked.
    const std::vector<Row> rows{
        {"Bash: the first non-empty line, its indent kept", "Bash", R"({"command":"\n\n  make all\nmore"})", "Ran   make all"},
        {"Bash: the description wins", "Bash", R"({"command":"ls","description":"List files"})", "List files"},
        {"Bash: no command", "Bash", "{}", "Ran "},
        {"Edit: the file name only", "Edit", R"({"file_path":"/a/b/c.swift"})", "Edited c.swift"},
        {"MultiEdit", "MultiEdit", R"({"file_path":"x.c"})", "Edited x.c"},
        {"Write", "Write", R"({"file_path":"/w/out.txt"})", "Wrote out.txt"},
        {"Grep: 40 characters", "Grep", R"({"pattern":"0123456789012345678901234567890123456789XYZ"})",
         "Searched for 0123456789012345678901234567890123456789"},
        {"Glob", "Glob", R"({"pattern":"*.md"})", "Looked for *.md"},
        {"WebSearch", "WebSearch", R"({"query":"gtk4 overlay"})", "Searched the web: gtk4 overlay"},
        {"WebFetch", "WebFetch", "{}", "Read a web page"},
        {"Task", "Task", R"({"description":"find the bug"})", "Asked a helper: find the bug"},
        {"TodoWrite", "TodoWrite", "{}", "Updated the to-do list"},
        {"another tool", "mcp__server__tool", "{}", "Used mcp__server__tool"},
        {"no name", "", "{}", "Worked"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto items = parse({toolUse("t", row.tool, row.input)});
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(std::get<ChatItem::Work>(items[0].kind).steps.at(0).title, row.title);
    }
}

TEST(TranscriptParser, DatesWithAndWithoutFractionsAreEqualAndNeedAZone) {
    // at(0) throws if the record gave no item, so the checks below also show that a bad timestamp
    // costs only the date, not the message.
    auto at = [](const char* ts) {
        auto items = parse({R"({"type":"user","uuid":"u","timestamp":")" + std::string(ts) + R"(","message":{"content":"x"}})"});
        return items.at(0).at;
    };
    // Checked first because two missing dates would also compare equal on the next line.
    EXPECT_TRUE(at("2026-11-26T09:00:00.000Z").has_value());
    EXPECT_EQ(at("2026-11-26T09:00:00.000Z"), at("2026-11-26T09:00:00Z"));
    EXPECT_FALSE(at("2026-11-26T09:00:00").has_value()) << "no zone: no date";
    EXPECT_FALSE(at("yesterday").has_value());
    EXPECT_FALSE(at("9999-12-31T23:59:59Z").has_value()) << "beyond what the clock holds (found by the fuzzer)";
}

TEST(TranscriptParser, KeepsTheNewest1200AfterReaching2401) {
    Parser p;
    p.feed(toolUse("first"), 0);
    for (int i = 1; i <= 2400; ++i) p.feed(user("u" + std::to_string(i), "\"m\""), i);
    EXPECT_EQ(p.items().size(), 1200u);
    // The tool use and 2400 messages make 2401 items. Keeping 1200 drops the first 1201, which are
    // the tool use and u1 to u1200.
    EXPECT_EQ(p.items().front().id, "u1201");
    // The step this result belongs to is gone. The parser must neither bring the group back nor
    // write into whatever item now stands in its place.
    p.feed(toolResult("first", "late"), 2401);
    for (const auto& item : p.items()) EXPECT_FALSE(std::holds_alternative<ChatItem::Work>(item.kind));
    // result() hands out a shorter list than the parser keeps: 300 of the 1200 items.
    EXPECT_EQ(p.result(never, never).size(), 300u);
}

TEST(TranscriptParser, ItemTexts) {
    ChatItem work{"w", ChatItem::Work{{{"a", "Ran ls", "one\ntwo", false}, {"b", "Read x", "", false}}}, std::nullopt};
    // Title and detail are on lines of their own and a blank line parts the steps; step b has no
    // detail and adds no empty line after its title.
    EXPECT_EQ(ChatLog::text(work), "Ran ls\none\ntwo\n\nRead x");
    std::vector<ChatItem> items{{"1", ChatItem::You{" fix it\n"}, {}}, {"2", ChatItem::Claude{"fix it"}, {}}, {"3", ChatItem::You{"fix it"}, {}}};
    // The first matches despite the blank and line break around it, the third as it is; Claude's
    // identical text is not counted.
    EXPECT_EQ(ChatLog::count("fix it", items), 2);
    // Details are cut at 1,200 characters, never inside one.
    EXPECT_EQ(ChatLog::cap(std::string(1300, 'a')), std::string(1200, 'a'));
    // The e and its combining accent are two code points and three bytes but one character, here
    // the 1200th. A cut by code points or bytes would separate them; the result is 1202 bytes
    // long.
    EXPECT_EQ(ChatLog::cap(std::string(1199, 'a') + "e\u0301" + std::string(200, 'b')), std::string(1199, 'a') + "e\u0301");
    // A carriage return with its line feed also counts as one character, so both stay and the
    // first b is where the cut falls.
    EXPECT_EQ(ChatLog::cap(std::string(1199, 'a') + "\r\n" + std::string(200, 'b')), std::string(1199, 'a') + "\r\n");
}

// The pasted-content pattern was a std::regex: its recursive matcher overflowed the stack and
// ended the process on a long run of blanks.
TEST(TranscriptParser, PasteTagsInAHugePasteNeitherCrashNorHang) {
    const std::string blanks(100000, ' ');
    EXPECT_EQ(ChatLog::yours(blanks + "text"), "text");
    const std::string megabyte(1024 * 1024, ' ');
    EXPECT_EQ(ChatLog::withoutPasteTags("a" + megabyte + "<pasted_content>b</pasted_content>" + megabyte), "ab");
    // Here the closing tag has a backslash before its slash. The blanks before either tag go, and
    // after it those up to and including the line break. The two left in the result are the indent
    // of y, which comes after the break.
    EXPECT_EQ(ChatLog::withoutPasteTags("x \t<pasted_content id=\"7\"> \n  y  <\\/pasted_content>\t\nz"), "x  yz");
}

TEST(TranscriptParser, BadInputLosesNothing) {
    // A message as long as a line may be that is kept (past it a line is dropped, see LogFollower).
    const size_t bigText = LogFollower::maxLineBytes - 1024;
    // Readable records stand between and after the bad ones, so a parser that stops or loses its
    // place shows up in the list of ids. The zero byte needs a string built with an explicit
    // length, as a plain literal would end at it. The deep record nests 5000 arrays, which a
    // reader that recurses once per level without a limit would pay for with its stack.
    std::vector<std::string> lines{
        "not json at all",
        R"({"type":"user","uuid":"u1","message":{"content":"one"}})",
        R"({"type":"user",)",
        std::string(R"({"type":"user","uuid":"nul","message":{"content":"a)") + std::string("\0", 1) + R"(b"}})",
        R"({"type":["user"],"message":[]})",
        R"({"type":"user","uuid":"deep","message":)" + std::string(5000, '[') + std::string(5000, ']') + "}",
        R"({"type":"user","uuid":"big","message":{"content":")" + std::string(bigText, 'x') + R"("}})",
        R"({"type":"user","uuid":"paste","message":{"content":"<pasted_content>)" + std::string(1024 * 1024, ' ') + R"(pasted</pasted_content>"}})",
        R"({"type":"user","uuid":"u2","message":{"content":"two"}})",
    };
    TempDir dir;
    const std::string path = dir / "bad.jsonl";
    {
        // The inner block closes the stream at its end, so everything is written out before the
        // follower opens the file.
        std::ofstream out(path, std::ios::binary);
        for (const auto& l : lines) out << l << "\n";
        // C3 starts a two-byte UTF-8 sequence, but the closing quote follows it instead of a
        // second byte.
        out << std::string("{\"type\":\"user\",\"uuid\":\"utf\",\"message\":{\"content\":\"caf\xC3\"}}\n");
        out << R"({"type":"user","uuid":"u3","message":{"content":"three"}})" << "\n";
    }
    // Read as the caches read it: a step at a time.
    LogFollower follow;
    std::vector<std::string> read;
    for (bool more = true; more;) {
        // The follower remembers where it stopped, so repeated calls on the same path go on from
        // there, and the lines must be appended in the order they come. The loop ends when a call
        // reports that no more is left; with records this large, one call can't be counted on to
        // return the whole file.
        auto got = follow.newLines(path);
        read.insert(read.end(), got.lines.begin(), got.lines.end());
        more = got.more;
    }
    Parser p;
    for (std::size_t i = 0; i < read.size(); ++i) p.feed(read[i], static_cast<std::int64_t>(i));
    std::vector<std::string> ids;
    for (const auto& item : p.result(never, never)) ids.push_back(item.id);
    // Left out are the broken lines, the record with the zero byte, the one with wrong types and
    // the deep one. JSON allows a zero byte in a string only as an escape, so that whole record is
    // unreadable, while the broken UTF-8 costs just its one bad byte.
    EXPECT_EQ(ids, (std::vector<std::string>{"u1", "big", "paste", "u2", "utf", "u3"}));
    auto items = p.result(never, never);
    // A message is kept in full; the cut at 1,200 characters is for the details of steps.
    EXPECT_EQ(std::get<ChatItem::You>(items[1].kind).text.size(), bigText);
    EXPECT_EQ(std::get<ChatItem::You>(items[2].kind).text, "pasted");
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, put where the lone C3 was.
    EXPECT_EQ(std::get<ChatItem::You>(items[4].kind).text, "caf\xEF\xBF\xBD");
}

TEST(TranscriptParser, TheByteTestKeepsEveryRecordKindItReads) {
    // A quick look at the raw line, ahead of the real parsing. Letting a line through for nothing
    // costs only time, but a wrong no would lose a record, so the kinds that feed() reads are each
    // checked below.
    EXPECT_FALSE(Parser::mayMatter(R"({"type":"system","content":"x"})"));
    EXPECT_FALSE(Parser::mayMatter(R"({"type":"api-request-shape","userType":"external"})"));
    EXPECT_TRUE(Parser::mayMatter(R"({"type":"user"})"));
    EXPECT_TRUE(Parser::mayMatter(R"({"type":"assistant"})"));
    EXPECT_TRUE(Parser::mayMatter(R"({"type":"queue-operation"})"));
    EXPECT_TRUE(Parser::mayMatter(R"({"type":"attachment","attachment":{"type":"queued_command"}})"));
    EXPECT_TRUE(Parser::mayMatter(R"({"type":"\u0061ttachment"})"));
}

// The captured 2.1.348 transcript gives exactly the conversation that was typed.
TEST(TranscriptParser, TheCapturedTranscript) {
    const std::string path = std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/claude-code/transcript.jsonl";
    LogFollower follow;
    auto got = follow.newLines(path);
    Parser p;
    // Empty lines are skipped but still counted, so the numbers stay those of the file.
    for (std::size_t i = 0; i < got.lines.size(); ++i)
        if (!got.lines[i].empty()) p.feed(got.lines[i], static_cast<std::int64_t>(i));
    auto items = p.result(never, never);
    std::vector<std::string> shown;
    for (const auto& item : items) {
        std::string d = describe(item);
        shown.push_back(d.substr(d.find(' ') + 1));
        EXPECT_TRUE(item.at.has_value()) << item.id;
    }
    ASSERT_EQ(shown.size(), 5u) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown[0], "you:Start the site [[say Open http://localhost:3000 to see it.]]");
    EXPECT_EQ(shown[1], "claude:Open http://localhost:3000 to see it.");
    EXPECT_EQ(shown[2], "you:Write the marker [[bash echo ran-by-claude > marker.txt]]");
    EXPECT_EQ(shown[3].rfind("work[", 0), 0u);
    EXPECT_NE(shown[3].find("|Run the command|"), std::string::npos) << shown[3];
    EXPECT_EQ(shown[4], "claude:Done.");
}

// Two prompts typed while a command ran (captured 2.1.348): held while Claude Code queues them,
// then the user's own once it hands them over as queued commands.
TEST(TranscriptParser, TheCapturedQueue) {
    const std::string path = std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/claude-code/queued.jsonl";
    LogFollower follow;
    const auto lines = follow.newLines(path).lines;
    Parser p;
    // Both prompts are held only for a while in the middle of the file, so the flag records that
    // this state was seen at all; without it the check inside the loop could be skipped unnoticed.
    bool sawHeld = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        p.feed(lines[i], static_cast<std::int64_t>(i));
        // Asking for the result after every line must not change what the parser holds, or the
        // lines after it would be read differently.
        auto items = p.result(never, never);
        if (items.size() >= 2 && items[items.size() - 2].id.rfind("queued-held-", 0) == 0 &&
            describe(items.back()).find("you:second while busy") != std::string::npos) {
            sawHeld = true;
            EXPECT_EQ(describe(items[items.size() - 2]).substr(describe(items[items.size() - 2]).find(' ')), " you:first while busy");
        }
    }
    EXPECT_TRUE(sawHeld) << "both held at once";
    std::vector<std::string> yours;
    for (const auto& item : p.result(never, never)) {
        EXPECT_NE(item.id.rfind("queued-", 0), 0u) << item.id;
        // A queued command's id ends in -q. The size is checked first, because size() - 2 is
        // unsigned and would wrap around on a shorter id.
        const bool queuedCommand = item.id.size() > 2 && item.id.compare(item.id.size() - 2, 2, "-q") == 0;
        if (auto* you = std::get_if<ChatItem::You>(&item.kind)) yours.push_back((queuedCommand ? "queued: " : "typed: ") + you->text);
    }
    EXPECT_EQ(yours, (std::vector<std::string>{"typed: Wait for it [[bash sleep 6]]", "queued: first while busy", "queued: second while busy"}));
}

TEST(LastTurn, EndedInFailure) {
    const std::string failedResult = toolResult("t", "exit 1", true);
    struct Row {
        const char* name;
        std::vector<std::string> lines;
        ChatLog::Test failed;
        bool verdict;
    };
    // What decides is the last tool result or message of yours: a typed message or a result
    // without an error clears the failure, while harness output and assistant records are passed
    // over. The sub-agent's row has a failed result that the test would accept, so only its
    // sidechain flag can make the verdict false.
    const std::vector<Row> rows{
        {"a failed result the test accepts", {toolUse("t"), failedResult}, always, true},
        {"the test rejects it", {toolUse("t"), failedResult}, never, false},
        {"a message typed after it", {failedResult, user("u", R"("next")")}, always, false},
        {"only harness output after it", {failedResult, user("u", R"("<local-command-stdout>x</local-command-stdout>")")}, always, true},
        {"a result without is_error after it",
         {failedResult, user("r2", R"([{"type":"tool_result","tool_use_id":"x","content":"ok"}])")}, always, false},
        {"assistant records after it change nothing", {failedResult, assistant("a", R"([{"type":"text","text":"Sorry"}])")}, always, true},
        {"a sub-agent's failure never counts",
         {R"({"type":"user","isSidechain":true,"message":{"content":[{"type":"tool_result","is_error":true,"content":"x"}]}})"}, always, false},
    };
    TempDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text;
        for (const auto& l : row.lines) text += l + "\n";
        writeFile(dir / "t.jsonl", text);
        EXPECT_EQ(ChatLog::lastTurnEndedInFailure(dir / "t.jsonl", row.failed, 2'000'000), row.verdict);
    }
    EXPECT_FALSE(ChatLog::lastTurnEndedInFailure(dir / "missing.jsonl", always, 2'000'000));
    // Only the tail is read: a tail that cuts into the failed line sees only the typed message.
    writeFile(dir / "t.jsonl", failedResult + "\n" + user("u", R"("next")") + "\n");
    // The last argument limits how many bytes are read from the end. Ten bytes are just :"next"}}
    // and its line break, so not even the last record is whole and the failed line is out of
    // reach.
    EXPECT_FALSE(ChatLog::lastTurnEndedInFailure(dir / "t.jsonl", always, 10));
}

}  // namespace
}  // namespace tarvish::test
