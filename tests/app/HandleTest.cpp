// The socket request handler over a booted central state and a recording stand-in for the core
// script: kinds in their order, needs and fixed replies, hook notices, the gate, the prompt's
// context answer and the window-free debug commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "../TestSupport.hpp"
#include "CentralHarness.hpp"
#include "SocketTestSupport.hpp"
#include "app/AppState.hpp"
#include "core/ButtonStore.hpp"
#include "app/SocketServer.hpp"
#include "core/CoreEngine.hpp"
#include "core/ToolInfo.hpp"
#include "platform/Paths.hpp"
#include "platform/Shell.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionName.hpp"
#include "sessions/SessionUI.hpp"
#include "windows/Notifier.hpp"
#include "platform/Defaults.hpp"

namespace tarvish {
namespace {

using test::Answer;

// Fixed replies shared by several kinds. Some tests compare them as exact text, so the order of
// their members counts there.
const char* unknownSession = R"({"status":"invalid","errors":["unknown Tarvish session"]})";
const char* unknownSessionError = R"({"error":"unknown Tarvish session"})";
const char* unknownKind = R"({"status":"invalid","errors":["unknown message kind"]})";
const char* plainOk = R"({"status":"ok"})";

// Sends requests straight to the handler of a booted state with one open tab. Answers come back as
// a recorded Answer, and what reached the core script is read from the stub's call list, so a test
// can check both sides of a request.
class HandleTest : public ::testing::Test {
protected:
    // The order matters: the clock is switched before the state exists, and the inert services are
    // in place before boot can use them.
    void SetUp() override {
        ::unsetenv("TARVISH_DEBUG");
        MainQueue::useVirtualClock();
        // The stub script supplies values the tests expect word for word, such as "stub-socket-7"
        // and "engine state", and records the calls made to it.
        app = AppState::create(
            std::make_unique<CoreEngine>(std::string(TARVISH_SOURCE_DIR) + "/tests/fixtures/socket/core-stub.js"));
        app->services = AppState::Services::inert();
        app->boot();
        tab = app->newSession(project.make("app"));
        // Boot and the new tab have already called the script. Clearing the list here lets a test
        // count only the calls its own requests cause.
        engine().string("clearCalls");
    }
    void TearDown() override {
        ::unsetenv("TARVISH_DEBUG");
        // The state goes first, then the queue is drained, so work still waiting runs without it
        // and does not leak into the next test. The real clock comes back only after that.
        app.reset();
        MainQueue::drain();
        MainQueue::useRealClock();
    }

    CoreEngine& engine() { return app->engine(); }
    // The Answer counts how often the reply was called and keeps its text. Zero calls means the
    // request is still open; one call without text means it was closed unanswered.
    std::shared_ptr<Answer> send(const JSONValue& request) { return test::handled(*app, request); }
    std::shared_ptr<Answer> send(const char* json) { return send(*JSONValue::parse(json)); }
    // The parse result is dereferenced unchecked, so the text must be valid JSON. Requests that
    // are malformed on purpose are still valid JSON with wrong members.
    std::shared_ptr<Answer> send(const std::string& json) { return send(*JSONValue::parse(json)); }
    // Names the fixture's tab as the sender. The id exists only at run time, so it cannot be
    // written into the literals.
    JSONValue withTab(std::string json) {
        return JSONValue::parse(json)->with("txSession", tab->id);
    }
    // One array for each recorded call, in order. The tests read the tab's id at index 1 and the
    // next argument at index 2.
    std::vector<JSONValue::Array> calls(const std::string& name) { return test::recordedCalls(engine(), name); }

    // Declared before app and tab, so it is destroyed after them and the folders outlive the
    // session that points at them.
    test::ProjectDir project;
    std::shared_ptr<AppState> app;
    std::shared_ptr<Session> tab;
};

TEST_F(HandleTest, NeedsAndFixedReplies) {
    struct Row {
        const char* name;
        std::string request;
        std::optional<std::string> reply;  // none: closed without an answer
    };
    // A ready member to splice into the raw JSON of the rows that come from a known tab.
    const std::string known = "\"txSession\":\"" + tab->id + "\"";
    // A hook that cannot be used is closed without text, while the other kinds get an error. A
    // known tab with a missing name, action or proposal gets the same "unknown Tarvish session"
    // reply as an unknown tab. The bar, context and share kinds each keep their own shape of
    // error.
    const Row rows[] = {
        {"ping without a session", R"({"kind":"ping"})",
         R"({"core":"stub-socket-7","host":"mac","session":"unknown","status":"ok"})"},
        {"ping from a tab", R"({"kind":"ping",)" + known + "}",
         R"({"core":"stub-socket-7","host":"mac","session":")" + tab->id + R"(","status":"ok"})"},
        {"hook of no tab", R"({"kind":"hook","txSession":"nope","payload":{"hook_event_name":"Stop"}})", std::nullopt},
        {"hook without payload", R"({"kind":"hook",)" + known + "}", std::nullopt},
        {"bar, unknown", R"({"kind":"bar","txSession":"nope"})", unknownSessionError},
        {"context, unknown", R"({"kind":"context"})", unknownSessionError},
        {"ask, unknown", R"({"kind":"ask","ask":{"question":"Go?","options":["Yes"]}})", unknownSession},
        {"step, unknown", R"({"kind":"step","name":"x"})", unknownSession},
        {"suggest, unknown", R"({"kind":"suggest","action":{}})", unknownSession},
        {"propose, unknown", R"({"kind":"propose","button":{}})", unknownSession},
        {"propose-batch, unknown", R"({"kind":"propose-batch","proposal":{}})", unknownSession},
        {"share, unknown", R"({"kind":"share","to":"grok"})",
         R"({"message":"No Tarvish bar for this chat.","status":"error"})"},
        {"step without name", R"({"kind":"step",)" + known + "}", unknownSession},
        {"suggest without action", R"({"kind":"suggest",)" + known + "}", unknownSession},
        {"propose-batch without proposal", R"({"kind":"propose-batch",)" + known + "}", unknownSession},
        {"detach of a tab without an outside bar", R"({"kind":"detach",)" + known + "}", plainOk},
        {"hide-all", R"({"kind":"hide-all"})", plainOk},
        {"detach-transcript", R"({"kind":"detach-transcript","transcript":"/t.jsonl"})", plainOk},
        {"session-for-tty, none", R"({"kind":"session-for-tty","tty":"/dev/pts/9"})",
         R"({"session":"","status":"none"})"},
        {"attach with no terminal app", R"({"kind":"attach","cwd":"/x"})",
         R"({"status":"invalid","errors":["couldn't find the terminal app to attach to"]})"},
        {"todos pass through", R"({"kind":"todos"})", R"({"waiting":[],"history":[]})"},
        {"empty kind", R"({"kind":""})", unknownKind},
        {"no kind", R"({"txSession":"x"})", unknownKind},
        {"kind not a text", R"({"kind":5})", unknownKind},
        {"unknown kind", R"({"kind":"dance"})", unknownKind},
        {"debug kind without TARVISH_DEBUG", R"({"kind":"debug-bar"})", unknownKind},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto answer = send(row.request);
        // Holds for rows without a reply as well: the handler has to call back once with no text,
        // or the connection would stay open.
        EXPECT_EQ(answer->calls, 1);
        // Two texts are compared as parsed JSON, so member order is free. If either side is
        // missing, the optionals are compared instead, and an unexpected answer or an unexpected
        // silence fails.
        if (row.reply && answer->text) {
            EXPECT_EQ(JSONValue::parse(*answer->text), JSONValue::parse(*row.reply)) << *answer->text;
        } else {
            EXPECT_EQ(answer->text, row.reply);
        }
    }
    MainQueue::drain();  // the detach kinds' later work runs without harm
    // Both hook rows stopped before the script: one for its unknown tab, the other for its missing
    // payload.
    EXPECT_TRUE(calls("hook").empty());
}

TEST_F(HandleTest, DebugKindsOnlyWithDebugExactlyOne) {
    // Only the exact text "1" turns the commands on. "true", an empty value and a "1" with a
    // trailing space all leave the kind unknown.
    for (const char* value : {"0", "true", "1 ", ""}) {
        SCOPED_TRACE(value);
        ::setenv("TARVISH_DEBUG", value, 1);
        EXPECT_EQ(send(R"({"kind":"debug-engine"})")->text, unknownKind);
    }
    ::setenv("TARVISH_DEBUG", "1", 1);  // read at each request
    EXPECT_EQ(send(R"({"kind":"debug-engine"})")->text, "engine state");
}

TEST_F(HandleTest, SessionForTtyFindsAnOpenSessionOnly) {
    // Has the device the request asks for, so a search through every session object would find it.
    auto closed = app->makeSession("closed-one", tab->project);  // not among the open sessions
    closed->tty = "/dev/pts/3";
    EXPECT_EQ(JSONValue::parse(*send(R"({"kind":"session-for-tty","tty":"/dev/pts/3"})")->text),
              JSONValue::parse(R"({"status":"none","session":""})"));
    // Now both sessions have the same device, and the open one must be the answer.
    tab->tty = "/dev/pts/3";
    EXPECT_EQ(JSONValue::parse(*send(R"({"kind":"session-for-tty","tty":"/dev/pts/3"})")->text),
              JSONValue::parse(R"({"status":"ok","session":")" + tab->id + "\"}"));
}

TEST_F(HandleTest, HookNoticeReachesTheScriptAndTheState) {
    std::string folder = project.make("other");
    JSONValue payload = JSONValue::object({{"hook_event_name", "SessionStart"},
                                           {"session_id", "c1"},
                                           {"transcript_path", "/h/.claude/projects/x/c1.jsonl"},
                                           {"cwd", folder}});
    auto answer = send(withTab(R"({"kind":"hook"})").with("payload", payload));
    // A hook is a notice: its reply is called once, with no text.
    EXPECT_EQ(answer->calls, 1);
    EXPECT_FALSE(answer->text);
    auto hooks = calls("hook");
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0][1].string(), tab->id);
    // The payload travels to the script as JSON text, so it is parsed before comparing.
    EXPECT_EQ(JSONValue::parse(*hooks[0][2].string()), payload);
    EXPECT_EQ(tab->hookTranscript, std::optional<std::string>("/h/.claude/projects/x/c1.jsonl"));
    ASSERT_FALSE(app->knownProjects().list().empty());
    // The folder named by the session start is placed at the front of the known projects.
    EXPECT_EQ(app->knownProjects().list().front(), folder);
    // No hook log without the debug setting.
    EXPECT_FALSE(std::filesystem::exists(Paths::tarvishDir() + "/hooks.log"));
}

TEST_F(HandleTest, OnlyAHookCwdThatIsAFolderBecomesAProject) {
    const std::string file = project / "a-file";
    test::writeFile(file, "x");
    const std::string opened = tab->project;
    // A relative path, an empty one, a missing folder, a regular file and a path with "~", which
    // is not expanded.
    const std::string rows[] = {"relative/folder", "", project / "missing", file, "~/x"};
    for (const auto& cwd : rows) {
        SCOPED_TRACE(cwd);
        // Emptied before each row, so that what is in the list afterwards can only come from this
        // row's hook.
        app->knownProjects().forget();
        send(withTab(R"({"kind":"hook"})")
                 .with("payload", JSONValue::object({{"hook_event_name", "SessionStart"}, {"cwd", cwd}})));
        EXPECT_TRUE(app->knownProjects().list().empty());
        EXPECT_EQ(tab->project, opened) << "the tab stays where it was";
    }
}

// A tab opened in one folder where the user starts Claude Code in another (`cd shop && claude`):
// Claude Code's start names that folder, and the tab takes it as its project everywhere.
TEST_F(HandleTest, ATabFollowsTheFolderClaudeCodeStartedIn) {
    const std::string shop = project.make("shop");
    // One button on disk in the new folder, so that loading the project's buttons can be seen
    // below.
    test::writeFile(shop + "/.tarvish/buttons.json", R"([{"id":"deploy","label":"Deploy","action":{"type":"runCommand","command":"make deploy"}}])");
    auto hook = [&](const std::string& event, const std::string& cwd) {
        send(withTab(R"({"kind":"hook"})").with("payload", JSONValue::object({{"hook_event_name", event}, {"cwd", cwd}})));
    };
    // This single notice has to change the tab's project, folder, title and name, the list of open
    // projects, the script's view, the loaded buttons and the stored last project together. If one
    // were missed, parts of the app would work on different folders.
    hook("SessionStart", shop);
    EXPECT_EQ(tab->project, shop);
    EXPECT_EQ(tab->cwd.get(), shop);
    EXPECT_EQ(tab->title.get(), "shop");
    EXPECT_EQ(sessionName(*tab), "shop") << "the tab's name";
    EXPECT_EQ(app->sessionProjects(), std::vector<std::string>{shop});
    auto opened = calls("openSession");
    // Exactly one, because SetUp cleared the call made when the tab was opened.
    ASSERT_EQ(opened.size(), 1u) << "the core script learns the tab's new project";
    EXPECT_EQ(opened[0][1].string(), tab->id);
    EXPECT_EQ(opened[0][2].string(), shop);
    EXPECT_EQ(app->buttons().project(shop).size(), 1u) << "the project's buttons are loaded";
    EXPECT_EQ(Defaults::shared().get("lastProject"), JSONValue(shop));

    // Later notices of the same Claude name the folder it works in now (a `cd` of its own):
    // the project stays where Claude Code started.
    const std::string sub = project.make("shop/web");
    // The folder exists and would pass the check for a project, so it is the event that decides:
    // neither of these two moves the tab.
    hook("UserPromptSubmit", sub);
    hook("PostToolUse", sub);
    EXPECT_EQ(tab->project, shop);
    engine().string("clearCalls");
    // A trailing slash names the same folder. Compared as plain text it would look like a move and
    // open the session again.
    hook("SessionStart", shop + "/");
    EXPECT_TRUE(calls("openSession").empty()) << "already there";
}

TEST_F(HandleTest, PayloadThatIsNotAnObjectStillReachesTheScript) {
    // An array has no members to read, so the state learns nothing from it, yet the script still
    // gets the notice and is asked for the session's buttons.
    send(withTab(R"({"kind":"hook","payload":[1,2]})"));
    EXPECT_EQ(calls("hook").size(), 1u);
    EXPECT_EQ(calls("sessionButtonsAfterHook").size(), 1u);
    EXPECT_FALSE(tab->hookTranscript);
}

TEST_F(HandleTest, DebugSettingLogsEveryHookPayload) {
    ::setenv("TARVISH_DEBUG", "1", 1);
    std::string log = Paths::tarvishDir() + "/hooks.log";
    // Starts without a log, since the whole content is compared below.
    std::filesystem::remove(log);
    send(withTab(R"({"kind":"hook","payload":{"hook_event_name":"Stop","n":1}})"));
    send(withTab(R"({"kind":"hook","payload":{"hook_event_name":"Stop","n":2}})"));
    // One line for each payload, appended in the order received.
    EXPECT_EQ(test::readFile(log), "{\"hook_event_name\":\"Stop\",\"n\":1}\n{\"hook_event_name\":\"Stop\",\"n\":2}\n");
    struct stat st {};
    ::stat(log.c_str(), &st);
    // The mask leaves only the permission bits: the owner may read and write, nobody else may, as
    // payloads can hold the user's prompts.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Rotated like the trace log: past 5 MB the log moves to hooks.log.1 and starts again.
    std::filesystem::remove(log + ".1");
    // 5,242,880 letters and a newline make 5,242,881 bytes, one over 5 MB.
    test::writeFile(log, std::string(5 * 1024 * 1024, 'h') + "\n");
    send(withTab(R"({"kind":"hook","payload":{"hook_event_name":"Stop","n":3}})"));
    // The third payload is appended to the full log before that log is moved away, so it ends up
    // in hooks.log.1.
    EXPECT_GT(std::filesystem::file_size(log + ".1"), 5u * 1024 * 1024);
    send(withTab(R"({"kind":"hook","payload":{"hook_event_name":"Stop","n":4}})"));
    // Only the fourth payload is here, which shows that the third did not open the new log.
    EXPECT_EQ(test::readFile(log), "{\"hook_event_name\":\"Stop\",\"n\":4}\n");
    // The log lies outside the test's own project folder, so it is removed by hand.
    // HookNoticeReachesTheScriptAndTheState expects no such file.
    std::filesystem::remove(log);
    std::filesystem::remove(log + ".1");
}

TEST_F(HandleTest, StopNotifiesAnArmedSession) {
    // The notifier is shared by the whole process, so the arming is keyed by this tab's id.
    Notifier::shared().arm(tab->id, false, std::nullopt);
    send(withTab(R"({"kind":"hook","payload":{"hook_event_name":"Stop"}})"));
    // The arming is used up by one Stop; a later Stop would need a new one.
    EXPECT_FALSE(Notifier::shared().armed.count(tab->id));
}

TEST_F(HandleTest, SubmittedPromptEndsTheOpenQuestionWithNoChoice) {
    auto asked = send(withTab(R"({"kind":"ask","ask":{"question":"Deploy now?","options":["Yes","Not yet"]}})"));
    // The question is on screen and its reply is held back until something decides it.
    EXPECT_EQ(asked->calls, 0);
    ASSERT_TRUE(app->ui(tab->id)->askPrompt.get());
    send(withTab(R"({"kind":"hook","payload":{"hook_event_name":"UserPromptSubmit","prompt":"no"}})"));
    // The held reply is called once, with a null choice: the "no" typed as a prompt is not taken
    // for one of the options.
    EXPECT_EQ(asked->calls, 1);
    EXPECT_EQ(asked->text, R"({"choice":null})");
    EXPECT_FALSE(app->ui(tab->id)->askPrompt.get());
}

TEST_F(HandleTest, SessionButtonsChangeOnlyWithTheirNumber) {
    // Tells the stub what to return from sessionButtonsAfterHook. The store goes from no buttons
    // to one, so the list is taken over and passed on with setButtons.
    engine().string("set", {"sessionButtonsAfterHook", R"([{"id":"a","label":"A"}])"});
    send(withTab(R"({"kind":"hook","payload":{"hook_event_name":"PostToolUse"}})"));
    ASSERT_EQ(app->buttons().session().size(), 1u);
    EXPECT_EQ(app->buttons().session()[0].stringOr("id"), "a");
    EXPECT_EQ(calls("setButtons").size(), 1u);

    // As many buttons, but other ones: ignored.
    engine().string("set", {"sessionButtonsAfterHook", R"([{"id":"b","label":"B"}])"});
    // One button before and one after: the count is the same, so "b" is not taken over and the
    // script gets no second setButtons.
    send(withTab(R"({"kind":"hook","payload":{"hook_event_name":"PostToolUse"}})"));
    EXPECT_EQ(app->buttons().session()[0].stringOr("id"), "a");
    EXPECT_EQ(calls("setButtons").size(), 1u);
}

// A gate id comes from the request, and cleaning it limits both its characters and its length.
TEST_F(HandleTest, GateIdsAreCleaned) {
    struct Row {
        const char* name;
        std::string in, out;
    };
    // Letters and digits of any script stay, as do dash and underscore; everything else is
    // dropped, not replaced. The cut comes at 80 characters, not bytes: 50 letters "a" leave room
    // for 30 "é", which is 110 bytes in UTF-8. The literal with the invalid byte is split in two
    // because the "b" would otherwise be read as part of the hex escape.
    const Row rows[] = {
        {"slash and space", "abc/def ghi", "abcdefghi"},
        {"dash and underscore kept", "a-b_c.d", "a-b_cd"},
        {"other scripts", "Привет-世界_٣", "Привет-世界_٣"},
        {"punctuation and symbols", "a;$(rm -rf)`x`", "arm-rfx"},
        {"cut to 80", std::string(100, 'a'), std::string(80, 'a')},
        {"80 counted in characters", std::string(50, 'a') + "ééééééééééééééééééééééééééééééééééééééééé",
         std::string(50, 'a') + "éééééééééééééééééééééééééééééé"},
        {"invalid bytes", "a\xff" "b", "ab"},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AppState::gateId(row.in), row.out);
    }
    // No helper is marked stopped: the monitor's empty text is the answer (an empty line).
    auto answer = send(R"({"kind":"gate","session":"s/1 x"})");
    // Empty text is still an answer, unlike a reply without text, which closes the connection. The
    // session id in the request also holds a slash and a space.
    EXPECT_EQ(answer->text, "");
}

TEST_F(HandleTest, PromptGetsTheContextAnswer) {
    // The expected answer in the shape Claude Code reads from a hook: the event's name and the
    // text to add to the context.
    auto context = [](const std::string& event, const std::string& text) {
        return JSONValue::object({{"hookSpecificOutput",
                                   JSONValue::object({{"hookEventName", event}, {"additionalContext", text}})}});
    };
    // The rule goes with a prompt a person typed; the lead goes before queued messages. Either can
    // appear without the other.
    const std::string rule = "The user typed this message at the computer, in the terminal with Tarvish under it.";
    const std::string lead = "Tarvish (the bar under this terminal) reports what the user just did there, in their words: ";

    // The request names no event, so it counts as UserPromptSubmit. Nothing is queued, so the rule
    // stands alone.
    auto answer = send(withTab(R"({"kind":"pending","payload":{"prompt":"make it blue"}})"));
    EXPECT_EQ(JSONValue::parse(*answer->text), context("UserPromptSubmit", rule));

    // A tool event carries no prompt, so there is no rule. The two messages are joined by a space
    // after the lead.
    tab->forClaude = {"Saved the key.", "Opened the page."};
    answer = send(withTab(R"({"kind":"pending","event":"PostToolUse","payload":{"tool_name":"Bash"}})"));
    EXPECT_EQ(JSONValue::parse(*answer->text), context("PostToolUse", lead + "Saved the key. Opened the page."));
    EXPECT_TRUE(tab->forClaude.empty());  // the queue was emptied into the answer

    // The take above emptied the queue and there is no prompt, so nothing is left to say and the
    // answer is empty text.
    EXPECT_EQ(send(withTab(R"({"kind":"pending","event":"PostToolUse","payload":{}})"))->text, "");
    // A prompt the script does not count as a person's gets no rule.
    EXPECT_EQ(send(withTab(R"({"kind":"pending","payload":{"prompt":"<command-name>/clear"}})"))->text, "");
    // Reached through its terminal device when the tab is not named.
    tab->tty = "/dev/pts/4";
    // With both parts present the rule comes first, then a newline, then the lead and its message.
    // The request has no txSession, so the device alone has to find the tab.
    tab->forClaude = {"Copied."};
    answer = send(R"({"kind":"pending","tty":"/dev/pts/4","payload":{"prompt":"hi"}})");
    EXPECT_EQ(JSONValue::parse(*answer->text), context("UserPromptSubmit", rule + "\n" + lead + "Copied."));
}

TEST_F(HandleTest, WindowFreeDebugCommands) {
    ::setenv("TARVISH_DEBUG", "1", 1);
    // The cast is unchecked: it relies on the inert services giving the tab a headless terminal.
    // Its rows stand for the screen, and sent collects what is typed.
    auto& terminal = static_cast<HeadlessTerminal&>(*tab->terminal);
    terminal.rows = {"$ claude", "> hello"};
    EXPECT_EQ(send(R"({"kind":"debug-screen"})")->text, R"(["$ claude","> hello"])");
    // Inside the raw literal the backslash and "r" form a JSON escape, which parsing turns into
    // one carriage return.
    EXPECT_EQ(send(R"({"kind":"debug-type","text":"ls\r"})")->text, R"({"ok":true})");
    EXPECT_EQ(terminal.sent, "ls\r");
    EXPECT_EQ(send(R"({"kind":"debug-engine"})")->text, "engine state");
    EXPECT_EQ(send(R"({"kind":"debug-unheard-of"})")->text, R"({"error":"unknown debug command"})");
    EXPECT_EQ(send(R"({"kind":"debug-render","view":"mainwindow"})")->text, R"({"error":"no window"})");

    auto firstrun = JSONValue::parse(*send(R"({"kind":"debug-firstrun"})")->text);
    // Built from the state's own list, so the reply must name the same tools in the same order.
    JSONValue::Array toolIds;
    for (const auto& t : app->tools.get()) toolIds.push_back(t.id);
    EXPECT_EQ(firstrun->operator[]("tools"), JSONValue(toolIds));
    EXPECT_EQ(firstrun->operator[]("detected"), JSONValue::array({}));
    EXPECT_EQ(firstrun->stringOr("catalog"), "stub-catalog");

    std::vector<std::string> launchedTools;
    std::optional<std::string> launchedProject;
    // With no launch callback set the command still answers ok and does nothing more.
    EXPECT_EQ(send(R"({"kind":"debug-firstrun-launch"})")->text, R"({"ok":true})");  // nothing set yet
    app->debugFirstRunLaunch = [&](std::vector<std::string> tools, std::optional<std::string> project) {
        launchedTools = std::move(tools);
        launchedProject = std::move(project);
    };
    // The 3 is not a text and is skipped, so "git", 3 and "node" arrive as two tools.
    send(R"({"kind":"debug-firstrun-launch","tools":["git",3,"node"],"project":"/p"})");
    EXPECT_EQ(launchedTools, (std::vector<std::string>{"git", "node"}));
    EXPECT_EQ(launchedProject, "/p");

    std::string second = project.make("second");
    send(JSONValue::object({{"kind", "debug-newtab"}, {"project", second}}));
    // The fixture's tab and the new one.
    EXPECT_EQ(app->sessionCount(), 2u);

    // Without any session every session command, and any unknown one, says so.
    for (auto id : std::vector<std::string>{app->order.get().begin(), app->order.get().end()})
        app->closeSession(*app->session(id));
    MainQueue::drain();
    EXPECT_EQ(send(R"({"kind":"debug-newtab"})")->text, R"({"error":"no session"})");
    // The same request got "unknown debug command" above while a tab was open, so the session is
    // checked before the command's name.
    EXPECT_EQ(send(R"({"kind":"debug-unheard-of"})")->text, R"({"error":"no session"})");
}

// The whole road through a real socket and the real hook tool: the tool's ping reaches the
// handler and the handler's answer comes back.
TEST_F(HandleTest, ThroughTheSocketAndTheTool) {
    // The tool is a separate process that runs in real time, so the virtual clock cannot be used
    // here.
    MainQueue::useRealClock();
    test::TempDir dir;
    SocketServer server(dir / "mac-5.sock");
    // The server's callback holds the state weakly, so it does not keep it alive. If the state
    // were gone, the message would be left unhandled.
    std::weak_ptr<AppState> weak = app;
    server.setOnMessage([weak](const JSONValue& request, const std::string&, SocketServer::Reply reply) {
        if (auto a = weak.lock()) a->handle(request, std::move(reply));
    });
    ASSERT_TRUE(server.start().ok());
    // The tool blocks until it is answered, and the answer comes from this process's loop. Running
    // the tool without the loop would leave both sides waiting.
    auto r = test::whileLooping([&] {
        return Shell::runArgv({std::string(TARVISH_BUILD_DIR) + "/tarvish", "ping"}, std::nullopt, std::nullopt,
                              {{"TARVISH_SOCKET", dir / "mac-5.sock"}, {"TARVISH_SESSION", tab->id}});
    });
    // The tab's id in the answer shows that the tool passed TARVISH_SESSION on as the request's
    // session.
    EXPECT_EQ(JSONValue::parse(r.out),
              JSONValue::parse(R"({"core":"stub-socket-7","host":"mac","session":")" + tab->id + R"(","status":"ok"})"));
}

}  // namespace
}  // namespace tarvish
