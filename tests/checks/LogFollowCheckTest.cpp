// The log-follow check's harness: every built rule holds on this build and prints "ok", every
// group whose subsystem is missing says so instead of passing, a broken rule fails the run
// without stopping it, and the temporary folders are gone afterwards.
#include "checks/LogFollowCheck.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <sstream>

#include "../TestSupport.hpp"

using namespace tarvish;
using LogFollowCheck::Harness;

namespace {

// Splits the way getline does: a closing newline adds no empty entry, a last line without one is
// still kept, and a blank line in the middle becomes an empty string. So "a\nb\n" and "a\nb" both
// give two entries.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Builds a path only and creates nothing: the temporary directory, the prefix, then this process's
// id. The id keeps test processes running at the same time apart.
std::string tempFolder(const std::string& prefix) {
    return (std::filesystem::path(g_get_tmp_dir()) / (prefix + std::to_string(::getpid()))).string();
}

}  // namespace

// Reads the check's printed report instead of its internals, in three passes: the form of every
// line, the presence of the listed lines word for word, then the order of some of them. Renaming a
// rule or moving a step in the check therefore means changing this test too.
TEST(LogFollowCheck, BuiltRulesHoldAndMissingOnesSaySo) {
    std::ostringstream out;
    EXPECT_TRUE(LogFollowCheck::run(std::nullopt, out)) << out.str();
    const auto printed = lines(out.str());
    for (const auto& l : printed) {
        SCOPED_TRACE(l);
        // rfind with position 0 can match only at the start, so this is a "starts with" test. "ok
        // " is padded to the five characters of "skip " and "FAIL ", which lines up the rule
        // names; a "FAIL " line is neither kind and is reported here.
        const bool ok = l.rfind("ok   ", 0) == 0;
        const std::string notBuilt = " (not built yet)";
        // The size test must come before the compare: sizes are unsigned, so on a line shorter
        // than the ending the subtraction would wrap and compare would throw. For "skip third (not
        // built yet)", 26 characters with an ending of 16, the compare starts at 10.
        const bool skipped = l.rfind("skip ", 0) == 0 && l.size() > notBuilt.size() &&
                             l.compare(l.size() - notBuilt.size(), notBuilt.size(), notBuilt) == 0;
        EXPECT_TRUE(ok || skipped);
    }
    // The loop above accepts a well-formed skip line; this narrows it to none at all. A step that
    // is switched off again passes the loop and fails here.
    EXPECT_EQ(std::count_if(printed.begin(), printed.end(), [](const std::string& l) { return l.rfind("skip ", 0) == 0; }), 0)
        << "every step has its rules";
    // Each entry must equal a whole printed line, including the spaces after "ok" and the counts
    // in brackets, so a sixth question becoming a seventh fails here. The order of this list isn't
    // checked, and lines the check prints beyond it are allowed.
    for (const char* expected : {"ok   new project, no projects yet: Documents", "ok   new project: where most of your projects are",
                                 "ok   new project: an existing folder is never reused",
                                 "ok   Lorvane brief: CLAUDE.md and prompt arrive exactly",
                                 "ok   Lorvane brief: the folder name can't climb out (etc)",
                                 "ok   Lorvane brief: no brief, nothing to open", "ok   Lorvane brief: other links aren't briefs",
                                 "ok   website: unticked extras ask nothing",
                                 "ok   website: every extra ticked asks all of Lorvane's questions (6)",
                                 "ok   shop: unticked extras ask nothing",
                                 "ok   shop: every extra ticked asks all of Lorvane's questions (6)",
                                 "ok   app: unticked extras ask nothing",
                                 "ok   app: every extra ticked asks all of Lorvane's questions (6)",
                                 "ok   copy: the text", "ok   copy: a project file", "ok   copy: never a secrets file",
                                 "ok   claude: told whether a message came from the iPhone or the computer",
                                 "ok   delivery: {\"type\":\"openUrl\",\"url\":\"http://localhos \u2192 run mac=true faceID=false",
                                 "ok   delivery: same answer whoever made the button ({\"type\":\"reviewChanges\"})",
                                 "ok   delivery: a permission prompt's notification says Allow",
                                 "ok   phone can reach http://172.40.1.1: true",
                                 "ok   phone can reach http://[::1]:3000: false",
                                 "ok   tarvish bar: a computer-only ask says it isn't on the phone",
                                 "ok   phone: a long copy's notification opens the app",
                                 "ok   phone: an ask held from the computer's screen still reaches the phone",
                                 "ok   phone: a key ask gets the phone's key field", "ok   phone: no ask, nothing shown",
                                 "ok   phone: a short copy rides in the push", "ok   phone: a long copy stays out of the push",
                                 "ok   phone: the app icon counts only Claude's waiting asks (not the bar's own, not the update)",
                                 "ok   delivery: PhoneLink.cpp doesn't decide by action type ()",
                                 "ok   phone: a key typed on the phone lands in the project's .env.local (TX_TEST_KEY saved to .env.local)",
                                 "ok   pasted text: an escaped wrapper (<\\/pasted_content) goes too",
                                 "ok   pasted text: shown without Claude Code's wrapper", "ok   your own tags stay",
                                 "ok   Listen Only: a kept pasted message shows without the wrapper",
                                 "ok   Listen Only: once Claude's log has it, the kept copy goes (no double)",
                                 "ok   no Claude Code: starting Claude asks to install it",
                                 "ok   Claude Code there, or another command: no ask",
                                 "ok   Install runs the installer, then the same Claude start",
                                 "ok   Bubbles: grown in pieces = read whole (240 items)",
                                 "ok   after compacting, Claude's summary isn't shown as your message (Mac or phone)",
                                 "ok   a failed step stays failed", "ok   Claude's asking reply is marked",
                                 "ok   phone: grown in pieces = read whole (180 messages)",
                                 "ok   a log rewritten in place is read again",
                                 "ok   held messages from Claude's log: taken back ones gone, taken ones yours, the rest held: "
                                 "[\"you:taken\", \"held:keep me\"]",
                                 "ok   the phone gets the same: [\"you:taken\", \"held:keep me\"]",
                                 "ok   a phone message is received once (sent again: not typed again)",
                                 "ok   held by Claude Code: its copy carries the id; an older message with the same words doesn't",
                                 "ok   in Claude's chat: sent, Claude's copy carries the id", "ok   and keeps it on every chat after",
                                 "ok   delete after it's sent: too late", "ok   never reached Claude: failed after 30 s, told once",
                                 "ok   delete a failed one: removed", "ok   delete one Claude Code holds: taken back out, removed",
                                 "ok   after a restart: a message the phone sends again isn't typed twice",
                                 "ok   after a restart: the new tab in the same folder still turns it sent",
                                 "ok   an old phone message already in Claude's chat isn't typed again; a short one (\"yes\") always is",
                                 "ok   and it turns sent",
                                 "ok   phone: a growing reply is just that reply, updated",
                                 "ok   phone: a new message is appended alone",
                                 "ok   phone: the oldest dropping off the window doesn't resend the list",
                                 "ok   phone: one gone from the middle: the whole list",
                                 "ok   phone: a held message taken back: the whole list"})
        EXPECT_NE(std::find(printed.begin(), printed.end(), expected), printed.end()) << expected << "\n" << out.str();
    // The copy rules run before the key rule, the Claude-start rules after listen-only.
    auto at = [&](const std::string& prefix) {
        // Finds the text anywhere in a line, so callers leave out "ok   ", and the first line
        // holding it wins. A text found nowhere gives end(), which counts as later than every
        // line; that the later line of a pair is present is settled by the exact list above.
        return std::find_if(printed.begin(), printed.end(), [&](const std::string& l) { return l.find(prefix) != std::string::npos; });
    };
    EXPECT_LT(at("copy: the text"), at("phone: a key typed"));
    EXPECT_EQ(printed.front(), "ok   new project, no projects yet: Documents") << "the folder rules run first";
    // Website's first rule is held after the key rule, and app's last one before the pasted-text
    // rules. The order of website, shop and app among themselves isn't asserted.
    EXPECT_LT(at("phone: a key typed"), at("website: unticked"));
    EXPECT_LT(at("app: every extra"), at("pasted text:"));
    EXPECT_LT(at("Listen Only: once"), at("no Claude Code"));
    // The phone's question rules come right after the folder rules, the push copies after the
    // copy rules, the badge after the message-origin rule.
    EXPECT_LT(at("Lorvane brief: other links"), at("phone: an ask held"));
    EXPECT_LT(at("phone: no ask, nothing shown"), at("delivery: same answer"));
    EXPECT_LT(at("copy: never a secrets file"), at("phone: a short copy rides"));
    EXPECT_LT(at("phone: a long copy stays out"), at("claude: told whether"));
    // This check and the next share the app icon's line, which pins it between the message-origin
    // rule and the long copy's notification.
    EXPECT_LT(at("claude: told whether"), at("phone: the app icon counts"));
    EXPECT_LT(at("phone: the app icon counts"), at("phone: a long copy's notification"));
    EXPECT_EQ(printed.back(), "ok   phone: nothing in common or a first look: the whole list")
        << "no sample: the chat-delta step is last";
    // Equality with the next position asks for direct neighbours, not just order: a rule printed
    // between these two breaks it.
    EXPECT_EQ(at("and it turns sent") + 1, at("phone: a growing reply")) << "the outbox rules come just before";
    EXPECT_LT(at("held messages from Claude's log"), at("a phone message is received once"));
    EXPECT_FALSE(std::filesystem::exists(tempFolder("tarvish-np-")));
    EXPECT_FALSE(std::filesystem::exists(tempFolder("tarvish-logfollow-")));
}

// A log of captured Claude Code 2.1.348 records: the fixture transcript again and again, its ids
// made unique per copy. The records of many kilobytes (request shapes, environment attachments)
// are left out, so that the newest 200 items lie well inside the 4 MiB a first read takes.
std::string longSample(int copies) {
    // Compared with the line as getline returns it, without its newline; a record of exactly this
    // size is kept.
    constexpr std::size_t largestRecord = 8192;
    std::string records;
    std::istringstream in(test::readFile(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/claude-code/transcript.jsonl"));
    for (std::string l; std::getline(in, l);)
        if (l.size() <= largestRecord) records += l + "\n";
    std::string out;
    for (int n = 0; n < copies; ++n) {
        // Starts from the unmarked records on every pass, so the marks don't pile up: the third
        // copy's ids begin with "c2-", not "c0-c1-c2-".
        std::string copy = records;
        // The opening quote is part of each key, so the "id" key can't match inside "tool_use_id"
        // or "uuid" and mark a value twice. Ids and tool_use_ids get the same mark within a copy,
        // so a tool result still points to the call in its own copy.
        for (const char* key : {"\"uuid\":\"", "\"id\":\"", "\"tool_use_id\":\""}) {
            const std::string k = key, mark = "c" + std::to_string(n) + "-";
            // Resumes behind both the key and the inserted mark. With the 8-character uuid key
            // found at 10 and the mark "c0-", the insert goes in at 18 and the search continues at
            // 21, where the old value now starts.
            for (std::size_t at = 0; (at = copy.find(k, at)) != std::string::npos; at += k.size() + mark.size())
                copy.insert(at + k.size(), mark);
        }
        out += copy;
    }
    return out;
}

TEST(LogFollowCheck, TheSampleRulesOnALongAndAShortLog) {
    test::TempDir dir;
    std::ostringstream missing;
    // Only the output matters for a missing file; the returned result isn't asserted.
    LogFollowCheck::run(dir / "none.jsonl", missing);
    EXPECT_EQ(missing.str().find("sample"), std::string::npos);
    EXPECT_EQ(missing.str().find("new line"), std::string::npos) << "a missing sample prints nothing";

    test::writeFile(dir / "long.jsonl", longSample(100));
    std::ostringstream given;
    EXPECT_TRUE(LogFollowCheck::run(dir / "long.jsonl", given)) << given.str();
    auto printed = lines(given.str());
    // An ASSERT, since the lines below index back from the end: with fewer than five lines, size()
    // - 5 would wrap to a huge index.
    ASSERT_GE(printed.size(), 5u);
    EXPECT_EQ(printed[printed.size() - 5], "ok   phone: nothing in common or a first look: the whole list") << "the sample rules follow the last step's";
    EXPECT_EQ(printed[printed.size() - 4], "ok   the new line shows up");
    EXPECT_EQ(printed[printed.size() - 3], "ok   this log: no paste wrapper in your messages (0)");
    EXPECT_EQ(printed[printed.size() - 2], "ok   starting near the end shows the same newest 200 messages as reading it all");
    // The last line is matched by its start and a piece from its middle, which leaves the text
    // around that piece free to differ between runs.
    EXPECT_EQ(printed.back().rfind("ok   ", 0), 0u) << printed.back();
    EXPECT_NE(printed.back().find(" MB log: first read "), std::string::npos);

    // Two copies give 11 messages where a hundred give 200, and the number is part of the rule's
    // text, so changing the fixture can change the line expected below.
    test::writeFile(dir / "short.jsonl", longSample(2));
    std::ostringstream shortOut;
    EXPECT_FALSE(LogFollowCheck::run(dir / "short.jsonl", shortOut));
    auto shortLines = lines(shortOut.str());
    // Second from the end: one more line is still printed after the failed rule.
    EXPECT_EQ(shortLines[shortLines.size() - 2], "FAIL starting near the end shows the same newest 11 messages as reading it all");
}

TEST(LogFollowCheck, ABrokenRuleFailsTheRunAndTheNextStillPrint) {
    std::ostringstream out;
    // Declared outside the block because the path is needed after the harness is gone.
    std::string logFolder;
    {
        // The inner block ends the harness's life before the removal checks, while the stream it
        // prints to lives on and can still be read.
        Harness h(out);
        h.check(true, "first");
        h.check(false, "second");
        h.skip("third");
        h.check(true, "fourth");
        // The last check passed, yet the result stays false: a later pass doesn't wipe out an
        // earlier failure.
        EXPECT_FALSE(h.result());
        std::filesystem::create_directories(h.projectFolder() + "/shop");
        EXPECT_TRUE(std::filesystem::exists(h.logFolder()));
        // Not a name another user could guess and make first: a random suffix, and only ours.
        for (const auto& [folder, prefix] : {std::pair{h.logFolder(), "tarvish-logfollow-"}, std::pair{h.projectFolder(), "tarvish-np-"}}) {
            SCOPED_TRACE(folder);
            const std::string expected = tempFolder(prefix) + "-";
            EXPECT_EQ(folder.rfind(expected, 0), 0u);
            // Strictly longer than the expected start, so something must follow the dash after the
            // process id.
            EXPECT_GT(folder.size(), expected.size());
            struct stat st {};
            // Stops the test if stat fails, as the mode below would otherwise be read from a
            // zeroed struct.
            ASSERT_EQ(::stat(folder.c_str(), &st), 0);
            // The mask drops the file type bits, so a directory's 040700 compares as 0700: full
            // access for the owner, none for group or others.
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
        logFolder = h.logFolder();
    }
    EXPECT_FALSE(std::filesystem::exists(logFolder));
    // Fixes the whole format at once: lines in call order, tags padded to five characters, the
    // ending that skip adds itself, and a newline after each.
    EXPECT_EQ(out.str(), "ok   first\nFAIL second\nskip third (not built yet)\nok   fourth\n");
    EXPECT_FALSE(std::filesystem::exists(tempFolder("tarvish-np-")));
    EXPECT_FALSE(std::filesystem::exists(tempFolder("tarvish-logfollow-")));
}

// The helpers are called on the class, with no harness built, so this test needs no temporary
// folders.
TEST(LogFollowCheck, SharedHelpers) {
    // Two bytes are 16 bits, which fill three 6-bit characters (24, 22, 8: Y, W, I); the "=" that
    // standard base64 would add is left off.
    EXPECT_EQ(Harness::b64("ab"), "YWI");     // no padding
    // These bytes split into 62, 63 and 60. The first two are "+" and "/" in the standard
    // alphabet, and "-" and "_" here, which need no escaping in a URL.
    EXPECT_EQ(Harness::b64("\xfb\xff"), "-_8");  // the URL alphabet
    EXPECT_EQ(Harness::b64(""), "");
    auto item = Harness::item(R"({"type":"copy","text":"x"})", "hook");
    ASSERT_TRUE(item);
    // Neither argument holds an id, so this one is supplied by the helper.
    EXPECT_EQ(item->id, "c1");
    EXPECT_EQ(item->source, "hook");
    EXPECT_EQ(item->actionType(), "copy");
    // Bad input gives an empty result instead of an exception: here an action that isn't JSON,
    // next a source with a double quote in it, whose copy action also has no text.
    EXPECT_FALSE(Harness::item("{not json", "hook"));
    EXPECT_FALSE(Harness::item(R"({"type":"copy"})", "ho\"ok"));
    // Both sides are parsed first, so key order and spacing in the written line don't matter.
    EXPECT_EQ(JSONValue::parse(Harness::line({{"type", "user"}, {"uuid", "new-1"}})),
              JSONValue::parse(R"({"type":"user","uuid":"new-1"})"));
    // A log holds one record per line, so a newline inside would split the record; the line also
    // comes without its closing newline, which is left to the caller. The number shows that values
    // needn't be strings.
    EXPECT_EQ(Harness::line({{"a", 1}}).find('\n'), std::string::npos);
}
