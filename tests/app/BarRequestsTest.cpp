// Claude's requests to its tab's bar: each socket kind with its checks and its answers, given
// at once or later when the user decides.
#include "InstallOffer.hpp"
#include "PromptsHarness.hpp"
#include "app/BarRequests.hpp"
#include "app/ClaudeInstall.hpp"
#include "core/BarModel.hpp"
#include "core/Updates.hpp"
#include "plugins/PluginFiles.hpp"
#include "room/ShareApproval.hpp"
#include "room/ShareStore.hpp"
#include "sessions/ViewPrefs.hpp"

namespace tarvish::test {
namespace {

// Calls the bar's request handlers directly, without a socket, and checks both what each one
// replies and what it leaves on the tab's bar. A test opens a tab, builds a request carrying that
// tab's id and passes it through `call`, which collects the replies. Requests that wait for the
// user stay unanswered until the test plays the user's part on the tab's controller. Questions,
// proposals and batches are read from that controller at once. Cards are read from `app->bars`,
// which needs `settle` first because they pass through the core script.
class BarRequestsTest : public PromptsTest {
protected:
    using Handler = void (*)(AppState&, const JSONValue&, AppState::Reply);
    // The replies are a list rather than one value, so a test can tell "not answered yet" (empty)
    // from "answered once" and notice a second answer. Refusals are in the list as soon as this
    // returns.
    Replies call(Handler handler, const JSONValue& r) {
        Replies replies;
        handler(*app, r, replies.reply());
        return replies;
    }
    // Runs the script's change notices, so that `bars` shows what the script holds.
    void settle() { MainQueue::drain(); }
    // `at` throws for a tab that has no bar entry, so call `settle` after the request and before
    // reading.
    const BarModel& barOf(const std::string& id) { return app->bars.get().at(id); }

    // The command a new tab starts: its pending command, or the one behind the install offer.
    std::string startCommand(Session& s) {
        if (s.pendingCommand) return *s.pendingCommand;
        return offeredCommand(*app, s).value_or("<none>");
    }
    // Relies on new tabs being added at the end of `order`: the loop overwrites `out` until the
    // last id is reached. With no tabs the result is null, so callers assert on it first.
    std::shared_ptr<Session> newest() {
        std::shared_ptr<Session> out;
        for (const auto& id : app->order.get()) out = app->session(id);
        return out;
    }
};

// Covers the limits on a question: 1 to 90 characters without `<`, and one to three usable options
// of at most 18 characters each.
TEST_F(BarRequestsTest, AskValidation) {
    const std::string q90(90, 'q');
    const std::string o18(18, 'o');
    struct Row {
        const char* name;
        JSONValue ask;
        bool accepted;
    };
    // Lengths are measured after trimming: the padded question is 95 characters long as sent and
    // passes with 90. They count characters, not bytes: each é takes two bytes in UTF-8, so a byte
    // count would refuse the accented option. Unusable options are dropped before the count, so
    // blank, 3 and "Yes" leave one valid option.
    const std::vector<Row> rows = {
        {"90 characters, three options of 18", JSONValue::object({{"question", q90}, {"options", JSONValue::array({o18, o18, o18})}}), true},
        {"91 characters", JSONValue::object({{"question", q90 + "q"}, {"options", JSONValue::array({"Yes"})}}), false},
        {"90 characters after trimming", JSONValue::object({{"question", "\n  " + q90 + " \n"}, {"options", JSONValue::array({"Yes"})}}), true},
        {"a < anywhere", JSONValue::object({{"question", "Use <b>bold</b>?"}, {"options", JSONValue::array({"Yes"})}}), false},
        {"no options", JSONValue::object({{"question", "Deploy?"}, {"options", JSONValue::array({})}}), false},
        {"four options", JSONValue::object({{"question", "Deploy?"}, {"options", JSONValue::array({"a", "b", "c", "d"})}}), false},
        {"an option of 19", JSONValue::object({{"question", "Deploy?"}, {"options", JSONValue::array({o18 + "o"})}}), false},
        {"blank and non-text options dropped", JSONValue::object({{"question", "Deploy?"}, {"options", JSONValue::array({"  ", 3, "Yes"})}}), true},
        {"18 characters of accented letters", JSONValue::object({{"question", "Ça va?"}, {"options", JSONValue::array({"éééééééééééééééééé"})}}), true},
        {"an empty question", JSONValue::object({{"question", "   "}, {"options", JSONValue::array({"Yes"})}}), false},
        {"no ask object", JSONValue(), false},
    };
    // Each row gets its own tab, because an accepted question stays on its bar and would still be
    // there when the next row checks that nothing is shown.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = open();
        auto replies = call(BarRequests::ask, request("ask", s->id, {{"ask", row.ask}}));
        if (row.accepted) {
            EXPECT_TRUE(replies.got.empty()) << "answered later, when the user picks";
            EXPECT_TRUE(app->ui(s->id)->askPrompt.get().has_value());
        } else {
            // The whole reply is compared, so a refusal is exactly one answer with the fixed text
            // and the asker isn't left waiting.
            EXPECT_EQ(replies.got, (std::vector<std::optional<std::string>>{std::string(BarRequests::invalidQuestion)}));
            EXPECT_FALSE(app->ui(s->id)->askPrompt.get().has_value()) << "nothing on the bar changes";
        }
    }
}

// A bar holds one question at a time. The newer one takes its place, and the older asker must be
// released with an answer or it would wait for a choice that can no longer be made.
TEST_F(BarRequestsTest, ASecondAskAnswersTheFirstWithNull) {
    auto s = open();
    // The padding in " Yes " is deliberate: the bar has to show "Yes", and the answer sent back is
    // that trimmed text.
    auto ask = [&](const std::string& q) {
        return request("ask", s->id, {{"ask", JSONValue::object({{"question", q}, {"options", JSONValue::array({" Yes ", "No"})}})}});
    };
    // Separate collectors show which of the two askers got which answer.
    Replies first, second;
    BarRequests::ask(*app, ask("Deploy now?"), first.reply());
    BarRequests::ask(*app, ask("Deploy to staging?"), second.reply());
    // The null choice arrives as soon as the second question does, before the user has picked
    // anything.
    EXPECT_EQ(first.got, (std::vector<std::optional<std::string>>{R"({"choice":null})"}));
    auto shown = app->ui(s->id)->askPrompt.get();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->question, "Deploy to staging?");
    EXPECT_EQ(shown->options, (std::vector<std::string>{"Yes", "No"}));
    app->ui(s->id)->answer(std::string("Yes"));
    EXPECT_EQ(second.got, (std::vector<std::optional<std::string>>{R"({"choice":"Yes"})"}));

    // The question itself is valid here. Only the session id is replaced with one that has no tab,
    // so the refusal can come only from the session lookup.
    EXPECT_EQ(call(BarRequests::ask, ask("Unknown?").with("txSession", "nobody")).got,
              (std::vector<std::optional<std::string>>{std::string(BarRequests::unknownSession)}));
}

// The resume id ends up in a command line, so only a full id of the right length and alphabet is
// used. Anything else is left out and the tab starts plain `claude`.
TEST_F(BarRequestsTest, OpenSessionResumesOnlyAWholeSessionId) {
    struct Row {
        const char* name;
        JSONValue::Object fields;
        std::string folder;  // "" for the home folder
        std::string command;
    };
    // 36 characters in groups of 8, 4, 4, 4 and 12 joined by dashes. The capital A and B at the
    // end show that upper-case digits are accepted and kept as they are.
    const std::string id36 = "5d0c3b2a-7e41-4f6a-9b8c-0123456789AB";
    // `substr(1)` drops the first character and leaves 35. Putting "g" in front brings the length
    // back to 36, so that row fails on the letter alone.
    const std::vector<Row> rows = {
        {"36 hexadecimal digits and dashes", {{"cwd", JSONValue(project.path())}, {"resume", JSONValue(id36)}}, project.path(), "claude --resume " + id36},
        {"35 characters", {{"cwd", JSONValue(project.path())}, {"resume", JSONValue(id36.substr(1))}}, project.path(), "claude"},
        {"a letter beyond f", {{"cwd", JSONValue(project.path())}, {"resume", JSONValue("g" + id36.substr(1))}}, project.path(), "claude"},
        {"a relative folder opens the home folder", {{"cwd", JSONValue("code/app")}}, "", "claude"},
        {"no folder", {}, "", "claude"},
    };
    // A bad resume id or folder isn't reported to the caller: every row gets the same plain ok and
    // a new tab. The difference shows only in the tab's folder and start command.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto replies = call(BarRequests::openSession, request("open-session", "", row.fields));
        EXPECT_EQ(replies.got, (std::vector<std::optional<std::string>>{std::string(BarRequests::plainOk)}));
        auto s = newest();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->project, row.folder.empty() ? Paths::home() : row.folder);
        EXPECT_EQ(startCommand(*s), row.command);
    }
}

// The request names the program it came from. That name is looked up to a process, and the process
// decides whether Tarvish goes full screen too.
TEST_F(BarRequestsTest, OpenSessionFromAFullScreenProgramGoesFullScreen) {
    DetachedTarget::lookup.runningApp = [](const std::string& name, const std::optional<std::string>&) {
        return name == "kitty" ? std::optional<DetachedTarget::Server>({42, ""}) : std::nullopt;
    };
    DetachedTarget::lookup.isFullScreen = [](pid_t pid) { return pid == 42; };
    call(BarRequests::openSession, request("open-session", "", {{"bundleId", JSONValue("kitty")}}));
    // The switch is delayed, not made inside the request: it is still off when the handler returns
    // and on once the main queue has advanced 0.3 seconds.
    EXPECT_FALSE(app->viewPrefs().fullScreen().get());
    MainQueue::advance(0.3);
    EXPECT_TRUE(app->viewPrefs().fullScreen().get());
}

// A step is turned into a button and suggested on the bar, so a good step is answered at once and
// its card can be read afterwards.
TEST_F(BarRequestsTest, StepRunsANamedStepAndSuggestsItsButton) {
    auto s = open();
    struct Row {
        const char* name;
        JSONValue::Object fields;
        std::string expected;  // the answer's status, or the whole answer
    };
    // Missing arguments are answered with the sentence naming what the step needs, while a request
    // without a name gets the same answer as one for an unknown tab.
    const std::vector<Row> rows = {
        {"a known step", {{"name", JSONValue("open")}, {"args", JSONValue::object({{"url", "https://example.com/docs"}})}}, "ok"},
        {"missing arguments", {{"name", JSONValue("run")}}, R"({"errors":["run needs command"],"status":"invalid"})"},
        {"an unknown step", {{"name", JSONValue("dance")}}, "invalid"},
        {"no name", {{"args", JSONValue::object({})}}, BarRequests::unknownSession},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto replies = call(BarRequests::step, request("step", s->id, row.fields));
        ASSERT_EQ(replies.got.size(), 1u);
        // An expected value that starts with a brace is a complete answer and is compared as text,
        // key order included. Otherwise only the status is compared, because the rest of the
        // answer isn't fixed by this test.
        if (row.expected.front() == '{') {
            EXPECT_EQ(*replies.got[0], row.expected);
        } else {
            EXPECT_EQ(replies.json().stringOr("status"), row.expected) << *replies.got[0];
        }
    }
    // The rows share one tab, so this also shows that the three refused steps after "open" did not
    // replace its card.
    settle();
    ASSERT_TRUE(barOf(s->id).takeover);
    EXPECT_EQ(barOf(s->id).takeover->items.at(0).action.stringOr("url"), "https://example.com/docs");
}

// A suggested button's paths are made absolute against the folder it was proposed in; the
// button then reaches the bar through the core script.
TEST_F(BarRequestsTest, SuggestAnchorsRelativePathsToTheFolder) {
    // Despite its name this is the project folder, not the user's home folder. The "~/a.md" row is
    // the one about the user's home.
    const std::string home = project.path();
    struct Row {
        const char* name;
        JSONValue action;
        std::optional<std::string> cwd;
        std::string member;
        std::string expected;
    };
    // A command always gets a folder: without a cwd it becomes the project folder followed by
    // "/.", joined but not tidied. File paths that start with "~" or "/" are already anchored and
    // stay as written. When the request's folder is missing or is itself relative there is nothing
    // to anchor to, so "docs/b.md" and "docs/c.md" come through unchanged.
    const std::vector<Row> rows = {
        {"a command without cwd", JSONValue::object({{"type", "runCommand"}, {"command", "npm test"}}), home, "cwd", home + "/."},
        {"a command in a subfolder", JSONValue::object({{"type", "runCommand"}, {"command", "make"}, {"cwd", "web"}}), home, "cwd", home + "/web"},
        {"a relative file", JSONValue::object({{"type", "openFile"}, {"path", "docs/a.md"}}), home, "path", home + "/docs/a.md"},
        {"a file under home", JSONValue::object({{"type", "openFile"}, {"path", "~/a.md"}}), home, "path", "~/a.md"},
        {"an absolute file", JSONValue::object({{"type", "openFile"}, {"path", "/tmp/a.md"}}), home, "path", "/tmp/a.md"},
        {"no folder", JSONValue::object({{"type", "openFile"}, {"path", "docs/b.md"}}), std::nullopt, "path", "docs/b.md"},
        {"a relative folder", JSONValue::object({{"type", "openFile"}, {"path", "docs/c.md"}}), std::string("rel"), "path", "docs/c.md"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = open();
        JSONValue::Object fields{{"action", row.action}};
        // The field is left out altogether for the "no folder" row, so the handler sees a missing
        // folder and not an empty one.
        if (row.cwd) fields["cwd"] = JSONValue(*row.cwd);
        auto replies = call(BarRequests::suggest, request("suggest", s->id, fields));
        EXPECT_EQ(replies.json().stringOr("status"), "ok") << replies.got.at(0).value_or("<none>");
        settle();
        ASSERT_TRUE(barOf(s->id).takeover);
        EXPECT_EQ(barOf(s->id).takeover->items.at(0).action.stringOr(row.member), row.expected);
    }
    auto s = open();
    EXPECT_EQ(call(BarRequests::suggest, request("suggest", s->id)).got,
              (std::vector<std::optional<std::string>>{std::string(BarRequests::unknownSession)}))
        << "a missing action is answered as an unknown session";
}

// The first reply is held back until the user decides, while an invalid button or an unknown tab
// is answered at once.
TEST_F(BarRequestsTest, ProposeShowsTheButtonAndAnswersWhenTheUserDecides) {
    auto s = open();
    const JSONValue button = JSONValue::object(
        {{"label", "Dev server"}, {"action", JSONValue::object({{"type", "runCommand"}, {"command", "npm run dev"}})}});
    auto shown = call(BarRequests::propose, request("propose", s->id, {{"button", button}}));
    EXPECT_TRUE(shown.got.empty());
    auto controller = app->ui(s->id);
    ASSERT_TRUE(controller->proposal.get());
    EXPECT_EQ(controller->proposal.get()->button.stringOr("label"), "Dev server");
    // The request names no source, and the proposal then carries "onboarding". The id is made for
    // the proposal, in the 36-character length of a UUID's text form.
    EXPECT_EQ(controller->proposal.get()->src, "onboarding");
    EXPECT_EQ(controller->proposal.get()->id.size(), 36u);
    controller->rejectProposal();
    EXPECT_EQ(shown.got, (std::vector<std::optional<std::string>>{R"({"status":"rejected"})"}));

    // A label without an action fails the check. The earlier proposal is already gone after the
    // rejection, so an empty `proposal` below proves that this one was never put up.
    auto invalid = call(BarRequests::propose, request("propose", s->id, {{"button", JSONValue::object({{"label", "x"}})}}));
    ASSERT_EQ(invalid.got.size(), 1u);
    EXPECT_EQ(invalid.json().stringOr("status"), "invalid");
    EXPECT_FALSE(invalid.json()["errors"]->arrayItems()->empty());
    EXPECT_FALSE(controller->proposal.get()) << "nothing more is shown";

    EXPECT_EQ(call(BarRequests::propose, request("propose", "nobody", {{"button", button}})).got,
              (std::vector<std::optional<std::string>>{std::string(BarRequests::unknownSession)}));
}

// An empty list and a missing proposal are different cases: the first is checked and answered as
// invalid with an `invalid` list, the second gets the unknown-session answer.
TEST_F(BarRequestsTest, ABatchWithoutItemsIsInvalidAndShowsNothing) {
    auto s = open();
    auto replies = call(BarRequests::proposeBatch,
                        request("propose-batch", s->id, {{"proposal", JSONValue::object({{"buttons", JSONValue::array({})}})}}));
    ASSERT_EQ(replies.got.size(), 1u);
    EXPECT_EQ(replies.json().stringOr("status"), "invalid");
    EXPECT_TRUE(replies.json()["invalid"]->isArray());
    EXPECT_EQ(app->ui(s->id)->batchCount(), 0u);
    EXPECT_EQ(call(BarRequests::proposeBatch, request("propose-batch", s->id)).got,
              (std::vector<std::optional<std::string>>{std::string(BarRequests::unknownSession)}));
}

TEST_F(BarRequestsTest, BarWithoutAQuestionRecord) {
    auto s = open();
    auto replies = call(BarRequests::bar, request("bar", s->id));
    ASSERT_EQ(replies.got.size(), 1u);
    JSONValue answer = replies.json();
    // On a fresh tab the shortcuts are still reported as a list, while the question and the card
    // have no value in the answer.
    EXPECT_EQ(answer.stringOr("summary"), BarRequests::noAskSummary);
    EXPECT_TRUE(answer["shortcuts"]->isArray());
    EXPECT_FALSE(answer["claudeAsk"]);
    EXPECT_FALSE(answer["takeover"]);
    // An unknown tab is answered here with `unknownSessionError`, not with the `unknownSession`
    // that the asking and proposing requests use.
    EXPECT_EQ(call(BarRequests::bar, request("bar", "nobody")).got,
              (std::vector<std::optional<std::string>>{std::string(BarRequests::unknownSessionError)}));
}

// The current time is passed to `barSummary` as an argument, so the age of a question can be
// checked exactly without waiting.
TEST_F(BarRequestsTest, BarReportsTheQuestionOnScreenSortedAndAged) {
    auto s = open();
    call(BarRequests::suggest, request("suggest", s->id, {{"action", JSONValue::object({{"type", "openUrl"}, {"url", "http://localhost:3000"}, {"label", "Open app"}})}}));
    settle();
    // A suggestion leaves a question record in the core script as well. Its `at` is a time in
    // milliseconds, and the ages below are worked out from it.
    auto record = JSONValue::parse(app->engine().lastAsk(s->id));
    ASSERT_TRUE(record && record->numberAt("at"));
    app->ui(s->id)->toast("Saved");

    // 60,500 ms after the record is 60.5 seconds, reported as 60: the part second is dropped. The
    // raw `at` is left out of the answer, which gives `secondsAgo` in its place.
    JSONValue summary = BarRequests::barSummary(*app, s->id, *record->numberAt("at") + 60'500);
    EXPECT_EQ(summary["claudeAsk"]->numberAt("secondsAgo"), std::optional<double>(60));
    EXPECT_FALSE((*summary["claudeAsk"])["at"]);
    EXPECT_EQ(summary.stringOr("toast"), "Saved");
    EXPECT_EQ((*summary["takeover"]).stringOr("kind"), "preview");
    EXPECT_EQ(summary.stringOr("summary"), AppState::askSummary(*record, true)) << "a localhost page is for the computer only";
    // With a clock 5 seconds behind the record the difference is negative, and it is held at 0.
    EXPECT_EQ(BarRequests::barSummary(*app, s->id, *record->numberAt("at") - 5000)["claudeAsk"]->numberAt("secondsAgo"),
              std::optional<double>(0)) << "a record from the future is 0 seconds old";

    const std::string text = *call(BarRequests::bar, request("bar", s->id)).got.at(0);
    // Each search starts where the previous key was found, so a key that comes earlier than its
    // alphabetical place is not found and the test fails.
    const std::vector<std::string> keys = {"\"claudeAsk\"", "\"shortcuts\"", "\"summary\"", "\"takeover\"", "\"toast\""};
    size_t at = 0;
    for (const auto& key : keys) {
        size_t found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " in order in " << text;
        at = found;
    }
}

TEST_F(BarRequestsTest, UpdateSaysWhyItCannotOrWhatItDoes) {
    // An updater that may or may not update this copy and never finds anything by itself.
    struct Updater : UpdateBackend {
        // `on` decides whether this copy can update itself. The check methods do nothing, so a
        // result exists only when the test sets `readyVersion` or calls `reportUpdate`.
        explicit Updater(bool on) : on(on) {}
        bool enabled() const override { return on; }
        void start(Updates&) override {}
        void checkInBackground() override {}
        bool canCheck() const override { return true; }
        void checkInteractively() override {}
        bool on;
    };
    // One object shared by the whole process. It is reset before each row and again at the end, so
    // that a ready build or a waiting report from one row can't change the next.
    auto& updates = Updates::shared();
    struct Row {
        const char* name;
        bool enabled;
        std::optional<std::string> ready;
        std::string said;
    };
    const std::vector<Row> rows = {
        {"a copy that can't update", false, std::nullopt, "This copy of Tarvish can't update itself (your package manager updates it)."},
        {"an update ready", true, std::string("42"), "Updating Tarvish on your computer to build 42. It restarts in a moment."},
        {"nothing known yet", true, std::nullopt, "Looking for a new Tarvish…"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        updates.reset();
        updates.setBackend(std::make_unique<Updater>(row.enabled));
        updates.readyVersion.set(row.ready);
        updates.installWhenReady = false;
        auto replies = call(BarRequests::update, request("update", ""));
        EXPECT_TRUE(replies.got.empty()) << "answered from the main queue";
        // The answer comes only when the main queue runs, so this collector is declared here to
        // outlive the `drain` that fills it.
        Replies later;
        BarRequests::update(*app, request("update", ""), later.reply());
        MainQueue::drain();
        ASSERT_EQ(later.got.size(), 1u);
        EXPECT_EQ(*later.got[0], JSONValue::object({{"current", updates.currentBuild}, {"said", row.said}}).json());
        // A report callback may still be set after the answer was given. Calling it must not send
        // a second reply to a request that is already finished.
        if (updates.reportUpdate) updates.reportUpdate("Found build 43.");
        EXPECT_EQ(later.got.size(), 1u) << "answered at most once";
        // True only for the last row: updating is possible but no build is known, so the wish to
        // install is remembered until one is found. With build 42 ready, or with updating off, it
        // stays false.
        EXPECT_EQ(updates.installWhenReady, row.enabled && !row.ready);
    }
    updates.reset();
}

// Checks come first, then the user's decision, then storage: a refused request never raises the
// question, and a declined one stores nothing.
TEST_F(BarRequestsTest, ShareAsksTheUserFirst) {
    writeFile(project / "notes.txt", "line one\nline two\nline three\n");
    auto s = open();
    bool approve = true;
    std::vector<std::string> asked;
    // Replaces the bar's question with an immediate answer taken from `approve`, so each share
    // request is finished when `call` returns. The recorded text shows what the user would have
    // been told.
    ShareApproval::askUser() = [&](const std::shared_ptr<Session>&, const std::string& question, const std::vector<std::string>&,
                                   const std::string& details, ShareApproval::Reply reply) {
        asked.push_back(question + "\n" + details);
        reply(approve ? std::optional<std::string>("Share") : std::optional<std::string>("Cancel"));
    };
    // Line numbers count from 1 and include both ends, so "2-3" stores "line two" and "line three"
    // without the final newline. The question writes the range with an en dash, which is what the
    // search below looks for.
    auto shared = call(BarRequests::share, request("share", s->id, {{"to", JSONValue("grok")}, {"file", JSONValue("notes.txt")}, {"lines", JSONValue("2-3")}}));
    EXPECT_EQ(shared.json().stringOr("status"), "shared");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("notes.txt (lines 2–3)"), std::string::npos) << asked[0];
    ASSERT_EQ(ShareStore::shared().load(s->id).shares.size(), 1u) << "stored after the user approved";
    EXPECT_EQ(ShareStore::shared().load(s->id).shares[0].path, "notes.txt");
    EXPECT_EQ(ShareStore::shared().load(s->id).shares[0].text, "line two\nline three");

    approve = false;
    auto declined = call(BarRequests::share, request("share", s->id, {{"to", JSONValue("grok")}, {"text", JSONValue("hi")}}));
    EXPECT_EQ(declined.json(), JSONValue::object({{"status", "declined"},
                                                  {"message", "The user chose not to share it. Don't paste it into the chat instead."}}));
    // Still the one share from before: the declined text was not added.
    EXPECT_EQ(ShareStore::shared().load(s->id).shares.size(), 1u);

    struct Row {
        const char* name;
        JSONValue::Object fields;
        std::string message;
    };
    const std::vector<Row> refused = {
        {"the room is empty", {{"to", JSONValue("room")}, {"text", JSONValue("hi")}}, BarRequests::emptyRoom},
        {"a file outside the project", {{"to", JSONValue("grok")}, {"file", JSONValue("/etc/hostname")}}, "Only files inside the project can be shared."},
        {"a missing file", {{"to", JSONValue("grok")}, {"file", JSONValue("nope.txt")}}, "No file nope.txt in the project."},
    };
    // Forgets the two questions asked above, so that the check after the loop counts only what the
    // refused rows caused.
    asked.clear();
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        auto replies = call(BarRequests::share, request("share", s->id, row.fields));
        EXPECT_EQ(replies.json(), JSONValue::object({{"status", "refused"}, {"message", row.message}}));
    }
    EXPECT_TRUE(asked.empty()) << "a refused share never reaches the user";
    // The hook outlives this test, while the replacement refers to the local `approve` and
    // `asked`. Putting the bar's own question back keeps later shares from calling into variables
    // that are gone.
    ShareApproval::askUser() = ShareApproval::askOnBar;
    EXPECT_EQ(call(BarRequests::share, request("share", "nobody", {{"to", JSONValue("grok")}})).json(),
              JSONValue::object({{"status", "error"}, {"message", "No Tarvish bar for this chat."}}));
}

}  // namespace
}  // namespace tarvish::test
