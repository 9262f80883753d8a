// The shipped core script through the real engine: sessions, hook notices, the screen, shell
// output and transcript lines, replayed from Claude Code-shaped samples and read back with the
// native record decoders.
#include <gtest/gtest.h>

#include "ScriptFixture.hpp"

using namespace tarvish;
using tarvish::test::ScriptTest;

namespace {

// Searches the contextual items before the pinned ones and returns the first match. Takeover items
// are not searched, so a null result says nothing about a card. The pointer refers into the model
// passed in and is valid only as long as that model.
const BarItem* itemWithTarget(const BarModel& bar, const std::string& target) {
    for (const auto* list : {&bar.contextual, &bar.pinned}) {
        for (const auto& i : *list) {
            if (i.target == target) return &i;
        }
    }
    return nullptr;
}

// Reads the session state out of the engine's debug dump, since the bar model is not where these
// tests find it. A dump that does not parse, or has no session, gives an empty string, which
// matches none of the states expected below.
std::string state(CoreEngine& engine, const std::string& tab) {
    auto dump = JSONValue::parse(engine.debug(tab));
    return dump && (*dump)["session"] ? (*dump)["session"]->stringOr("state") : "";
}

}  // namespace

TEST_F(ScriptTest, ClaudeSaysWhereToLookAndTheBarOffersIt) {
    engine.openSession("tab-1", project.path());
    engine.hook("tab-1", hookSample("session-start.json"));
    BarModel bar = engine.bar("tab-1");
    EXPECT_TRUE(bar.claudeActive);
    EXPECT_EQ(bar.claudeSessionId, "5d7c2f1e-4b1a-4c3e-9a53-7f0e2b9c1d44");

    // The two raw literals join into one line of JSON, as a transcript holds one record per line.
    const std::string line =
        R"({"type":"assistant","sessionId":"5d7c2f1e-4b1a-4c3e-9a53-7f0e2b9c1d44","message":{"role":"assistant",)"
        R"("content":[{"type":"text","text":"Open http://localhost:3000 to see it"}],"stop_reason":null}})";
    // transcriptFeed() turns a line into events, and the caller passes each one on to hook(). The
    // bar is read after that second step.
    for (const auto& event : engine.transcriptFeed("tab-1", line)) engine.hook("tab-1", event);
    bar = engine.bar("tab-1");
    const BarItem* open = itemWithTarget(bar, "http://localhost:3000");
    ASSERT_NE(open, nullptr) << bar.json();
    EXPECT_EQ(open->actionType(), "openUrl");
    EXPECT_EQ(open->action["url"]->string(), "http://localhost:3000");
    EXPECT_EQ(open->kind, "contextual");
    // Assistant text alone does not make the session "working"; the prompt notice below does.
    EXPECT_EQ(state(engine, "tab-1"), "idle");

    engine.hook("tab-1", hookSample("user-prompt-submit.json"));
    EXPECT_EQ(state(engine, "tab-1"), "working");
    engine.hook("tab-1", hookSample("stop.json"));
    EXPECT_EQ(state(engine, "tab-1"), "idle");
    // Activity and state are separate: a finished turn sets the state to "idle" while Claude still
    // counts as active. The session end changes both.
    EXPECT_TRUE(engine.bar("tab-1").claudeActive);

    engine.hook("tab-1", hookSample("session-end.json"));
    EXPECT_FALSE(engine.bar("tab-1").claudeActive);
    EXPECT_EQ(state(engine, "tab-1"), "off");
    expectNoScriptErrors();
}

TEST_F(ScriptTest, ChangeNoticesOnlyForWhatTheBarShows) {
    engine.openSession("tab-1", project.path());
    // Discards the notices caused by opening the session, so that the next count covers the hook
    // alone. takeNotices() gives what has arrived since its previous call.
    takeNotices();
    engine.hook("tab-1", hookSample("session-start.json"));
    EXPECT_EQ(takeNotices(), 1) << "one hook, one notice";
    engine.hook("tab-1", hookSample("session-start.json"));
    EXPECT_EQ(takeNotices(), 0) << "the same notice again within 2 s is a copy";
    engine.hook("tab-1", hookSample("stop.json"));
    EXPECT_EQ(takeNotices(), 0) << "a turn end without moment buttons changes no bar";

    // The first snapshot has a reply to offer and so changes the bar. The identical one after it
    // must not.
    engine.screen("tab-1", screenRows("idle-reply.txt"));
    EXPECT_EQ(takeNotices(), 1);
    engine.screen("tab-1", screenRows("idle-reply.txt"));
    EXPECT_EQ(takeNotices(), 0) << "a repeated snapshot";
    // The three readers are called for their side effects alone, and their answers are dropped. A
    // reader that reported a change could make a listener that reads the bar on each notice run in
    // circles.
    engine.bar("tab-1");
    engine.todos();
    engine.lastAsk("tab-1");
    EXPECT_EQ(takeNotices(), 0) << "readers are pure";
}

TEST_F(ScriptTest, TranscriptTurnGivesItsEvents) {
    // The file has to exist in the project for its path to be offered further down.
    touch("src/checkout.ts");
    engine.openSession("tab-1", project.path());
    std::vector<std::string> events;
    // Each line's events go through hook() before the next line is fed, the order in which a live
    // session would deliver them.
    for (const auto& line : test::lines(inProject(test::fixture("transcripts/dev-server-turn.jsonl")))) {
        for (const auto& e : engine.transcriptFeed("tab-1", line)) {
            events.push_back(e.stringOr("hook_event_name"));
            engine.hook("tab-1", e);
        }
    }
    // The order matters as well as the set: the prompt comes first, then two tool results, the
    // reply text and the end of the turn.
    EXPECT_EQ(events, (std::vector<std::string>{"UserPromptSubmit", "PostToolUse", "PostToolUse", "AssistantText", "Stop"}))
        << "the /clear wrapper is not a person's prompt";
    BarModel bar = engine.bar("tab-1");
    EXPECT_NE(itemWithTarget(bar, project / "src/checkout.ts"), nullptr) << bar.json();
    EXPECT_NE(itemWithTarget(bar, "http://localhost:3000"), nullptr);
    const BarItem* run = itemWithTarget(bar, "npm run dev");
    ASSERT_NE(run, nullptr) << "a command Claude told the user to run";
    EXPECT_TRUE(run->review) << "commands Claude proposes are reviewed before they run";
    EXPECT_EQ(itemWithTarget(bar, "npm test"), nullptr) << "Claude's own command is not offered back";
    // "npm test" is missing from the bar's items but comes back in a card, as a rule to allow the
    // refused command rather than as a command to run.
    ASSERT_TRUE(bar.takeover) << "the refused command: " << bar.json();
    EXPECT_EQ(bar.takeover->kind, "denied");
    ASSERT_EQ(bar.takeover->items.size(), 1u);
    // The J delimiter is needed because the rule ends in a parenthesis followed by a quote, which
    // would close a plain raw string early.
    EXPECT_EQ(bar.takeover->items[0].action, *JSONValue::parse(R"J({"type":"allowCommand","rule":"Bash(npm test)"})J"));
    expectNoScriptErrors();
}

TEST_F(ScriptTest, ReplyDetectors) {
    // Both files exist, so the lock file in the table is left out for what it is, while
    // src/nope.ts is left out because it is missing.
    touch("src/pages/Home.tsx");
    touch("package-lock.json");
    // One reply text with what the bar should hold after it. An empty target list together with an
    // empty card means that the text offers nothing.
    struct Row {
        const char* name;
        std::string text;
        std::vector<std::string> targets;  // contextual items expected, in any order
        const char* card;                  // the takeover kind expected, or ""
    };
    const std::vector<Row> rows = {
        {"local page, trailing punctuation", "It's running at http://127.0.0.1:8080/.", {"http://127.0.0.1:8080"}, ""},
        {"markdown link", "See [the docs](https://docs.example.org/start).", {"https://docs.example.org/start"}, ""},
        {"file named in backticks", "The page is in `src/pages/Home.tsx:12`.", {project / "src/pages/Home.tsx"}, ""},
        {"missing file and a lock file are not offered", "Edit `src/nope.ts` and `package-lock.json`.", {}, ""},
        {"command to run", "You can try `npx prisma migrate dev` next.", {"npx prisma migrate dev"}, ""},
        {"backticks that are not a command", "Use `useState` here, run it when ready.", {}, ""},
        {"one-line shell block", "Start it with:\n```bash\nnpm run dev\n```", {"npm run dev"}, ""},
        {"key asked for", "Add your STRIPE_SECRET_KEY to .env.local and restart.", {}, "env"},
        {"closing question with options", "How should I store sessions?\n1. Cookies\n2. Redis\n3. The database", {}, "answer"},
        {"plain prose", "All done, the tests pass.", {}, ""},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh tab for each row keeps the items and cards of earlier rows out of the
        // comparison.
        std::string tab = "tab-" + std::to_string(++n);
        engine.openSession(tab, project.path());
        engine.hook(tab, JSONValue::object({{"hook_event_name", "AssistantText"}, {"text", row.text}}));
        BarModel bar = engine.bar(tab);
        std::vector<std::string> targets;
        for (const auto& i : bar.contextual) targets.push_back(i.target);
        // Both lists are sorted because the table does not fix an order, while comparing vectors
        // does.
        std::sort(targets.begin(), targets.end());
        auto expected = row.targets;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(targets, expected) << bar.json();
        // A missing takeover is compared as an empty string, so rows without a card also fail when
        // an unexpected one appears.
        EXPECT_EQ(bar.takeover ? bar.takeover->kind : "", row.card) << bar.json();
    }
    expectNoScriptErrors();
}

TEST_F(ScriptTest, OnScreenPermissionPromptFollowsTheScreen) {
    engine.openSession("tab-1", project.path());
    engine.hook("tab-1", hookSample("session-start.json"));
    engine.screen("tab-1", screenRows("permission.txt"));
    BarModel bar = engine.bar("tab-1");
    ASSERT_TRUE(bar.takeover) << bar.json();
    EXPECT_EQ(bar.takeover->kind, "permission");
    EXPECT_EQ(bar.takeover->title, "Bash command");
    EXPECT_EQ(bar.takeover->question, "Do you want to proceed?");
    ASSERT_EQ(bar.takeover->items.size(), 3u);
    // An on-screen prompt is answered by typing into the terminal: the first choice sends the key
    // "1".
    EXPECT_EQ(bar.takeover->items[0].action, *JSONValue::parse(R"({"type":"sendKeys","keys":"1"})"));
    EXPECT_EQ(bar.takeover->items[2].label, "Deny…");
    // Kept to check that a redraw leaves the same card in place, and to dismiss that card later.
    const std::string id = bar.takeover->id;
    auto ask = JSONValue::parse(engine.lastAsk("tab-1"));
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->stringOr("state"), "showing");

    // A changed screen that still shows the prompt keeps its id; dismissed, it stays hidden.
    auto rows = screenRows("permission.txt");
    // The extra blank row makes this a different snapshot, so it is not skipped as a repeat and
    // the prompt really is recognised a second time.
    rows.push_back("");
    engine.screen("tab-1", rows);
    EXPECT_EQ(engine.bar("tab-1").takeover->id, id);
    engine.dismiss(id);
    EXPECT_FALSE(engine.bar("tab-1").takeover);
    // These rows differ from the last snapshot again, so the prompt is read anew and must still be
    // matched to the dismissed one.
    engine.screen("tab-1", screenRows("permission.txt"));
    EXPECT_FALSE(engine.bar("tab-1").takeover) << "a dismissed prompt stays hidden while on screen";
    EXPECT_EQ(JSONValue::parse(engine.lastAsk("tab-1"))->stringOr("state"), "cancelled");

    // Shown again later, it comes back; two snapshots without it and it is gone.
    engine.screen("tab-1", screenRows("working.txt"));
    engine.screen("tab-1", screenRows("permission.txt"));
    ASSERT_TRUE(engine.bar("tab-1").takeover);
    engine.screen("tab-1", screenRows("working.txt"));
    EXPECT_TRUE(engine.bar("tab-1").takeover) << "one snapshot without it is not enough";
    // The second snapshot in a row without the prompt. It removes the card, and the ask ends as
    // "cleared", not "cancelled" as after a dismissal.
    engine.screen("tab-1", screenRows("idle-draft.txt"));
    EXPECT_FALSE(engine.bar("tab-1").takeover);
    EXPECT_EQ(JSONValue::parse(engine.lastAsk("tab-1"))->stringOr("state"), "cleared");
    expectNoScriptErrors();
}

TEST_F(ScriptTest, MultipleChoiceMenuAndReplyOnScreen) {
    // The reply on the later screen names this file, which must exist to be offered.
    touch("src/pages/Home.tsx");
    engine.openSession("tab-1", project.path());
    engine.hook("tab-1", hookSample("session-start.json"));
    engine.screen("tab-1", screenRows("menu.txt"));
    BarModel bar = engine.bar("tab-1");
    ASSERT_TRUE(bar.takeover) << bar.json();
    EXPECT_EQ(bar.takeover->kind, "answer");
    EXPECT_EQ(bar.takeover->question, "Which database should I use?");
    // The size is asserted, not just expected, because the next line reads index 1 and would run
    // past a shorter list.
    ASSERT_EQ(bar.takeover->items.size(), 2u);
    EXPECT_EQ(bar.takeover->items[1].label, "SQLite");

    engine.screen("tab-1", screenRows("idle-reply.txt"));
    bar = engine.bar("tab-1");
    EXPECT_NE(itemWithTarget(bar, "http://localhost:5173"), nullptr) << bar.json();
    // The screen breaks the path across two rows, so neither row holds it whole. A match on the
    // full target shows that the rows were joined before paths were looked for.
    EXPECT_NE(itemWithTarget(bar, project / "src/pages/Home.tsx"), nullptr) << "a path wrapped onto the next row";
    expectNoScriptErrors();
}

TEST_F(ScriptTest, OffersWaitWhileTheUserIsBusyOrTyping) {
    engine.openSession("tab-1", project.path());
    engine.hook("tab-1", hookSample("session-start.json"));
    engine.setActive("tab-1");
    // Busy is set before the suggestion, so the offer has to be accepted and held rather than
    // shown. The notices of this setup are discarded next.
    engine.setBusy(true);
    takeNotices();
    std::string answer = engine.suggest("tab-1", R"({"type":"openUrl","url":"https://example.org/report","label":"Report"})");
    auto reply = JSONValue::parse(answer);
    ASSERT_TRUE(reply) << answer;
    EXPECT_EQ(reply->stringOr("status"), "ok");
    // The suggestion is valid, hence status "ok", but state "waiting" tells the caller that it is
    // not on screen yet.
    EXPECT_EQ(reply->stringOr("state"), "waiting");
    BarModel bar = engine.bar("tab-1");
    EXPECT_FALSE(bar.takeover);
    // A held offer is absent from takeover but still counted and described, and its arrival gives
    // one notice, since the bar model has changed.
    EXPECT_EQ(bar.heldTakeovers, 1);
    ASSERT_TRUE(bar.heldTakeover);
    EXPECT_EQ(bar.heldTakeover->kind, "suggestion");
    EXPECT_EQ(takeNotices(), 1);

    // Ending the busy state releases the held offer without a new suggest() call, again with one
    // notice.
    engine.setBusy(false);
    EXPECT_EQ(takeNotices(), 1);
    bar = engine.bar("tab-1");
    ASSERT_TRUE(bar.takeover);
    EXPECT_EQ(bar.takeover->items[0].label, "Report");
    EXPECT_EQ(JSONValue::parse(engine.lastAsk("tab-1"))->stringOr("state"), "showing");

    // Typing is recognised from the screen, not from setBusy(). Once a later snapshot has no
    // draft, the same offer returns.
    engine.screen("tab-1", screenRows("idle-draft.txt"));
    EXPECT_FALSE(engine.bar("tab-1").takeover) << "a draft in Claude Code's input box holds offers";
    engine.screen("tab-1", screenRows("idle-reply.txt"));
    EXPECT_TRUE(engine.bar("tab-1").takeover);

    // The ask is named by the id of the item acted on. While it is running the card stays, since
    // the next step still reads the item from it.
    engine.markAsk(engine.bar("tab-1").takeover->items[0].id, "running", "");
    EXPECT_EQ(JSONValue::parse(engine.lastAsk("tab-1"))->stringOr("state"), "running");
    engine.completed(engine.bar("tab-1").takeover->items[0].id);
    EXPECT_FALSE(engine.bar("tab-1").takeover);
    // lastAsk() still answers after the card has gone, which lets a caller learn how its offer
    // ended.
    EXPECT_EQ(JSONValue::parse(engine.lastAsk("tab-1"))->stringOr("state"), "done");

    // The very same action as before, so the refusal comes from the completed offer and not from
    // the content. The unknown type below is refused with the same status.
    std::string again = engine.suggest("tab-1", R"({"type":"openUrl","url":"https://example.org/report","label":"Report"})");
    EXPECT_EQ(JSONValue::parse(again)->stringOr("status"), "invalid") << "finished offers stay away this session";
    EXPECT_EQ(JSONValue::parse(engine.suggest("tab-1", R"({"type":"launchRocket"})"))->stringOr("status"), "invalid");
    expectNoScriptErrors();
}

TEST_F(ScriptTest, ShellOutputAndToolResults) {
    engine.openSession("tab-1", project.path());
    std::string vite = test::fixture("outputs/vite.txt");
    // Output arrives in pieces; only complete lines are read.
    engine.output("tab-1", vite.substr(0, 60));
    engine.output("tab-1", vite.substr(60));
    EXPECT_NE(itemWithTarget(engine.bar("tab-1"), "http://localhost:5173"), nullptr) << engine.bar("tab-1").json();

    engine.output("tab-1", test::fixture("outputs/missing-key.txt"));
    // The terminal output itself names the missing variable, and the card asks for its value under
    // that name.
    BarModel bar = engine.bar("tab-1");
    ASSERT_TRUE(bar.takeover) << bar.json();
    EXPECT_EQ(bar.takeover->kind, "env");
    EXPECT_EQ(bar.takeover->items[0].actionType(), "envValue");
    EXPECT_EQ(bar.takeover->items[0].action["name"]->string(), "DATABASE_URL");

    // A second tab keeps the DATABASE_URL card of the first from being taken for the result of
    // this hook.
    engine.openSession("tab-2", project.path());
    engine.hook("tab-2", hookSample("post-tool-use-bash.json"));
    bar = engine.bar("tab-2");
    ASSERT_TRUE(bar.takeover) << bar.json();
    EXPECT_EQ(bar.takeover->items[0].action["name"]->string(), "STRIPE_SECRET_KEY");

    touch("src/checkout.ts");
    engine.hook("tab-2", hookSample("post-tool-use-write.json"));
    const BarItem* file = itemWithTarget(engine.bar("tab-2"), project / "src/checkout.ts");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->source, "hook");
    expectNoScriptErrors();
}

// A flood of output around what offers something (a log that prints a local server's address
// or a missing key in its middle or at its end) offers the same as that text alone, however the
// pieces cut it, with or without colours in the flood.
TEST_F(ScriptTest, LongOutputOffersWhatItsLinesOffer) {
    // Each flood grows to at least 400 KiB (409600 bytes). The running number makes the lines
    // differ, so the flood is not one line repeated.
    std::string plainLines, colouredLines;
    for (int i = 0; plainLines.size() < 400 * 1024; ++i)
        plainLines += "[" + std::to_string(i) + "] compiling module object archive source header\r\n";
    // The colour codes put escape sequences on each line, so this flood cannot be passed over as
    // plain text.
    for (int i = 0; colouredLines.size() < 400 * 1024; ++i)
        colouredLines += "\x1b[32mok\x1b[0m linking target " + std::to_string(i) + "\r\n";
    // What a prompt writes before a command's output: a title, colours, bracketed paste off.
    const std::string prompt = "\x1b]0;user@host: ~\x07\x1b[01;32muser@host\x1b[00m:~$ cat build.log\r\n\x1b[?2004l\r\n";
    int tab = 0;
    // Opens a new tab, feeds the pieces in order and returns what the bar then offers as text. It
    // lists actions and not ids, because ids differ between tabs and two equal results would never
    // match. Takeover items get a prefix so that a card cannot pass for a contextual item.
    auto offers = [&](const std::vector<std::string>& pieces) {
        const std::string id = "tab-" + std::to_string(++tab);
        engine.openSession(id, project.path());
        for (const auto& piece : pieces) engine.output(id, piece);
        BarModel bar = engine.bar(id);
        std::string out;
        for (const auto& item : bar.contextual) out += item.action.json() + "\n";
        if (bar.takeover)
            for (const auto& item : bar.takeover->items) out += "takeover " + item.action.json() + "\n";
        return out;
    };
    for (const std::string name : {"outputs/vite.txt", "outputs/missing-key.txt"}) {
        const std::string text = test::fixture(name);
        // The sample alone is the yardstick for the cases below. It must not be empty, or a flood
        // that lost everything would compare equal to it.
        const std::string whole = offers({text});
        ASSERT_FALSE(whole.empty()) << name;
        // Half the size in bytes, wherever that falls in a line. In the case with two pieces, both
        // halves of that line have to be put together again, with a flood on either side.
        const size_t mid = text.size() / 2;
        struct Case {
            const char* what;
            std::vector<std::string> pieces;
        };
        // Each case places the same text differently within the flood. In the one without a line
        // break, "no end" is left open when the piece stops, so the first line of the sample is
        // joined onto it.
        const Case cases[] = {
            {"in the middle of one piece", {plainLines + text + plainLines}},
            {"at the end of one piece", {plainLines + text}},
            {"at the start of one piece", {text + plainLines}},
            {"cut between two pieces", {plainLines + text.substr(0, mid), text.substr(mid) + plainLines}},
            {"in a coloured flood", {colouredLines + text + colouredLines}},
            {"after a flood without a line break at its end", {plainLines + "no end", text + plainLines}},
            {"in a flood after a prompt's title and colours", {prompt + plainLines + text + plainLines}},
            {"between plain and coloured stretches", {plainLines + colouredLines + plainLines + text + plainLines}},
        };
        for (const auto& c : cases) EXPECT_EQ(offers(c.pieces), whole) << name << ": " << c.what;
    }
    // The control case: without it, offers made from the flood itself could go unnoticed.
    EXPECT_EQ(offers({plainLines + plainLines}), "") << "a plain flood offers nothing";
    expectNoScriptErrors();
}

TEST_F(ScriptTest, ItemsExpireDismissAndStayUnique) {
    engine.openSession("tab-1", project.path());
    engine.openSession("tab-2", project.path());
    // These two stand in for a turn: say() delivers reply text, which brings items in, and
    // prompt() delivers a user prompt, which makes them age.
    auto say = [&](const std::string& tab, const std::string& text) {
        engine.hook(tab, JSONValue::object({{"hook_event_name", "AssistantText"}, {"text", text}}));
    };
    auto prompt = [&](const std::string& tab, int n) {
        engine.hook(tab, JSONValue::object({{"hook_event_name", "UserPromptSubmit"}, {"prompt", "next " + std::to_string(n)}}));
    };
    say("tab-1", "Open http://localhost:3000 now");
    // Upper case and a trailing slash are used on purpose. Each tab still gets an item of its own,
    // with its own id.
    say("tab-2", "Open http://LOCALHOST:3000/ now");
    BarModel one = engine.bar("tab-1"), two = engine.bar("tab-2");
    ASSERT_EQ(one.contextual.size(), 1u);
    ASSERT_EQ(two.contextual.size(), 1u);
    EXPECT_NE(one.contextual[0].id, two.contextual[0].id) << "ids are unique across tabs";

    // Three mentions so far make two items: the "/#top" address falls together with the first one.
    // It comes last in this text, so it ends up in front of example.org/a.
    say("tab-1", "Also https://example.org/a and http://localhost:3000/#top");
    EXPECT_EQ(engine.bar("tab-1").contextual.size(), 2u) << "the same address, normalised, is one item";
    EXPECT_EQ(engine.bar("tab-1").contextual[0].target, "http://localhost:3000") << "seen again: to the front";

    // The items were last mentioned before these prompts, so three without a new mention remove
    // both.
    for (int i = 1; i <= 3; ++i) prompt("tab-1", i);
    EXPECT_TRUE(engine.bar("tab-1").contextual.empty()) << "not seen in the last 3 prompts";

    // Ten different pages are mentioned but the list holds eight. The newest comes first, so page9
    // is at index 0.
    for (int i = 0; i < 10; ++i) say("tab-1", "See https://example.org/page" + std::to_string(i));
    EXPECT_EQ(engine.bar("tab-1").contextual.size(), 8u);
    EXPECT_EQ(engine.bar("tab-1").contextual[0].target, "https://example.org/page9");

    std::string id = engine.bar("tab-1").contextual[0].id;
    engine.dismiss(id);
    // The other pages are still listed, so index 0 exists and the check is about which page it
    // holds.
    say("tab-1", "See https://example.org/page9 again");
    EXPECT_NE(engine.bar("tab-1").contextual[0].target, "https://example.org/page9") << "dismissed for this Claude session";
    // A session start with a new id and source "clear" does two things checked below: it empties
    // the list and forgets dismissals. page9 is mentioned again afterwards because the item itself
    // does not come back.
    engine.hook("tab-1", JSONValue::object({{"hook_event_name", "SessionStart"}, {"session_id", "new-session"}, {"source", "clear"}}));
    EXPECT_TRUE(engine.bar("tab-1").contextual.empty()) << "/clear empties the bar";
    say("tab-1", "See https://example.org/page9 again");
    EXPECT_EQ(engine.bar("tab-1").contextual.size(), 1u) << "a new Claude session lifts the dismissal";

    engine.closeSession("tab-1");
    // A closed tab can still be asked for its bar. The answer has no items, no held offers and no
    // trace of the Claude session.
    EXPECT_EQ(engine.bar("tab-1"), BarModel::decode(std::string_view(R"({"claudeActive":false,"pinned":[],"contextual":[],"heldTakeovers":0})")));
    expectNoScriptErrors();
}

// The samples below were written by the real Claude Code command line (tests/fixtures/claude-code).
namespace {

std::string claudeCode(const std::string& name) {
    return test::readFile(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/claude-code/" + name);
}

}  // namespace

TEST_F(ScriptTest, RealHookNoticesOfASession) {
    engine.openSession("tab-1", "/home/user/code/demo");
    // The flag is read after each notice, so the change can be checked at both ends of the session
    // and not just in its final state.
    std::vector<bool> active;
    for (const auto& line : test::lines(claudeCode("hooks.jsonl"))) {
        engine.hook("tab-1", line);
        active.push_back(engine.bar("tab-1").claudeActive);
    }
    // Asserted before the first and last entries are read, as both need a list that is not empty.
    ASSERT_EQ(active.size(), 8u);
    EXPECT_TRUE(active[0]) << "SessionStart";
    EXPECT_FALSE(active.back()) << "SessionEnd";
    // The Stop notice carries the reply "Open http://localhost:3000 to see it.".
    BarModel bar = engine.bar("tab-1");
    EXPECT_NE(itemWithTarget(bar, "http://localhost:3000"), nullptr) << bar.json();
    EXPECT_EQ(bar.claudeSessionId, "5d0c3b2a-7e41-4f6a-9b8c-0123456789ab");

    // The permission notices go to a tab of their own, so the finished session above cannot be the
    // reason for the absent card.
    engine.openSession("tab-2", "/home/user/code/demo");
    for (const auto& line : test::lines(claudeCode("permission-hooks.jsonl"))) engine.hook("tab-2", line);
    EXPECT_FALSE(engine.bar("tab-2").takeover) << "a permission question is answered on screen, not from its notice";
    expectNoScriptErrors();
}

TEST_F(ScriptTest, RealTranscriptOfASession) {
    engine.openSession("tab-1", "/home/user/code/demo");
    std::vector<std::string> events;
    for (const auto& line : test::lines(claudeCode("transcript.jsonl"))) {
        for (const auto& e : engine.transcriptFeed("tab-1", line)) {
            events.push_back(e.stringOr("hook_event_name"));
            engine.hook("tab-1", e);
        }
    }
    // Two turns, each from a prompt to its Stop. The second also uses a tool, so one PostToolUse
    // comes before its reply text.
    EXPECT_EQ(events, (std::vector<std::string>{"UserPromptSubmit", "AssistantText", "Stop", "UserPromptSubmit", "PostToolUse",
                                                "AssistantText", "Stop"}));
    BarModel bar = engine.bar("tab-1");
    EXPECT_NE(itemWithTarget(bar, "http://localhost:3000"), nullptr) << bar.json();
    // The recording ends with a Stop, so the state has to return to "idle" from the transcript
    // alone, without hook samples.
    EXPECT_EQ(state(engine, "tab-1"), "idle");

    // The whole history text is handed over, and the project is named once in the answer.
    auto projects = engine.recentProjects(claudeCode("history.jsonl"), 50);
    EXPECT_EQ(projects, std::vector<std::string>{"/home/user/code/demo"});
    expectNoScriptErrors();
}

TEST_F(ScriptTest, RealScreens) {
    engine.openSession("tab-1", "/home/user/code/demo");
    // This test sends no hook, so Claude is announced by this call and not by a SessionStart
    // notice. The last check expects the tab to be active still.
    engine.claudeRunning("tab-1");
    engine.screen("tab-1", screenRows("claude-code-idle.txt"));
    EXPECT_FALSE(engine.bar("tab-1").takeover);
    engine.screen("tab-1", screenRows("claude-code-permission.txt"));
    BarModel bar = engine.bar("tab-1");
    ASSERT_TRUE(bar.takeover);
    std::vector<std::string> labels;
    for (const auto& i : bar.takeover->items) labels.push_back(i.label);
    // Asserted because the last label is read at index 3. This prompt has one choice more than the
    // three in permission.txt, so the number of items follows the screen.
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[0], "Yes");
    EXPECT_EQ(labels[3], "Deny…");
    EXPECT_EQ(bar.takeover->detail, "Run the command · mkdir -p build && touch build/out");
    // Sent twice because a prompt goes only after two snapshots without it. Identical rows count
    // both times, although a repeated snapshot gives no change notice.
    engine.screen("tab-1", screenRows("claude-code-after-turn.txt"));
    engine.screen("tab-1", screenRows("claude-code-after-turn.txt"));
    bar = engine.bar("tab-1");
    EXPECT_FALSE(bar.takeover);
    EXPECT_TRUE(bar.contextual.empty()) << "\"Done.\" offers nothing: " << bar.json();
    EXPECT_TRUE(bar.claudeActive);
    expectNoScriptErrors();
}
