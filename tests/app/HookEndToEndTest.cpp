// The whole hook road with the real Claude Code command line: the application's own installer
// writes the hooks into a throw-away home and links the hook tool there; Claude Code runs one
// text turn and one Bash turn and exits; the headless application, listening on its real socket,
// receives every hook in order with the fields Claude Code really sends, and its answer to the
// prompt (a text queued for Claude) reaches Claude Code's transcript.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "../support/ClaudeCodePeer.hpp"
#include "CentralHarness.hpp"
#include "app/AppState.hpp"
#include "app/HookInstall.hpp"
#include "app/PromptRoad.hpp"
#include "app/SocketServer.hpp"
#include "core/BarModel.hpp"
#include "platform/MainQueue.hpp"
#include "sessions/PtyTerminal.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::test {
namespace {

namespace fs = std::filesystem;

// What reached AppState::handle through the socket, and what it answered. Requests arrive on
// the main thread; answers may come from any thread.
struct Traffic {
    std::vector<JSONValue> requests;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::optional<std::string>>> answers;  // kind, answer line

    bool has(const std::string& kind, const std::string& event) const {
        for (const auto& r : requests)
            if (r.stringOr("kind") == kind && r["payload"] && r["payload"]->stringOr("hook_event_name") == event)
                return true;
        return false;
    }
};

// The server start the application uses, with every request passed on to handle() as its own
// receiver does, after noting it and wrapping its reply.
AppState::Services servicesWatching(std::shared_ptr<Traffic> traffic, std::weak_ptr<AppState> weak) {
    AppState::Services services = AppState::Services::inert();
    services.startServer = [traffic, weak](SocketServer& server) {
        server.setOnMessage([traffic, weak](const JSONValue& request, const std::string&, SocketServer::Reply reply) {
            traffic->requests.push_back(request);
            auto app = weak.lock();
            if (!app) return reply(std::nullopt);
            app->handle(request, [traffic, kind = request.stringOr("kind"), reply](std::optional<std::string> answer) {
                {
                    std::lock_guard<std::mutex> lock(traffic->mutex);
                    traffic->answers.emplace_back(kind, answer);
                }
                reply(std::move(answer));
            });
        });
        return server.start();
    };
    return services;
}

// "kind" or "kind:event" for each request, to compare the order at a glance.
std::vector<std::string> road(const std::vector<JSONValue>& requests) {
    std::vector<std::string> out;
    for (const auto& r : requests) {
        const std::string kind = r.stringOr("kind");
        if (kind == "hook") out.push_back("hook:" + (r["payload"] ? r["payload"]->stringOr("hook_event_name") : "?"));
        else if (kind == "pending") out.push_back("pending:" + r.stringOr("event"));
        else out.push_back(kind);
    }
    return out;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += i + " ";
    return out;
}

std::string shippedResources() { return std::string(TARVISH_SOURCE_DIR) + "/resources"; }

// Claude Code for one tab of the application: the tab's socket and session in its environment
// and the shipped tool on PATH, as a user's shell would have it (the hooks themselves name the
// link the installer puts into the home folder). File commands and helper agents run without
// a dialog.
ClaudeCodePeer::Options peerOptions(const AppState& app, const Session& tab) {
    const char* path = std::getenv("PATH");
    ClaudeCodePeer::Options options;
    options.env = {{"TARVISH_SOCKET", app.socketPath()},
                   {"TARVISH_SESSION", tab.id},
                   {"PATH", shippedResources() + "/integration/bin:" + (path ? path : "/usr/bin:/bin")}};
    options.args = {"--permission-mode", "acceptEdits"};
    return options;
}

TEST(HookEndToEnd, InstalledHooksBringClaudeCodesSessionToTheApplicationInOrder) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    auto traffic = std::make_shared<Traffic>();
    auto app = AppState::create();
    app->services = servicesWatching(traffic, app);
    app->boot();
    ASSERT_FALSE(app->socketPath().empty());
    auto tab = app->newSession(std::string(TARVISH_BUILD_DIR));
    const std::string marker = "The user renamed the folder api to server.";
    app->queueForClaude(tab->id, marker);

    ClaudeCodePeer peer(peerOptions(*app, *tab));
    ASSERT_TRUE(HookInstall::installTerminalSetup(HookInstall::Places{peer.home(), shippedResources()}));
    const std::string resources = shippedResources();
    EXPECT_EQ(fs::canonical(peer.home() + "/.local/bin/tarvish"), fs::canonical(resources + "/integration/bin/tarvish"));

    Status started = peer.start(60);
    ASSERT_TRUE(started.ok()) << started.error().message;
    const std::string textPrompt = "Tidy the readme [[say Done.]]";
    const std::string bashPrompt = "Build it [[bash mkdir -p build && touch build/out]]";
    ASSERT_TRUE(peer.type(textPrompt).ok());
    ASSERT_TRUE(ClaudeCodePeer::turnMainLoopUntil([&] { return peer.finishedTurns() >= 1 || !peer.running(); }, 60)) << peer.screen();
    ASSERT_TRUE(peer.type(bashPrompt).ok());
    ASSERT_TRUE(ClaudeCodePeer::turnMainLoopUntil([&] { return peer.finishedTurns() >= 2 || !peer.running(); }, 60)) << peer.screen();
    ASSERT_TRUE(peer.type("/exit").ok());
    ASSERT_TRUE(ClaudeCodePeer::turnMainLoopUntil([&] { return !peer.running() && traffic->has("hook", "SessionEnd"); }, 60))
        << joined(road(traffic->requests)) << "\n" << peer.screen();
    MainQueue::drain();

    // The tool call really ran in the project.
    EXPECT_TRUE(fs::exists(peer.project() + "/build/out"));

    // Every hook the installer wrote arrived, in Claude Code's order: a notice first, then the
    // request that wants an answer.
    const auto& requests = traffic->requests;
    const std::vector<std::string> expected = {
        "hook:SessionStart",   "hook:UserPromptSubmit", "pending:UserPromptSubmit", "hook:Stop",
        "hook:UserPromptSubmit", "pending:UserPromptSubmit", "hook:PreToolUse",     "gate",
        "hook:PostToolUse",    "pending:PostToolUse",   "hook:Stop",                "hook:SessionEnd"};
    ASSERT_EQ(road(requests), expected) << joined(road(requests));

    // Each names the tab it came from; each payload names the one Claude Code session, its
    // transcript and the project.
    const auto transcript = peer.transcriptPath();
    ASSERT_TRUE(transcript);
    const std::string claudeSession = requests[0]["payload"]->stringOr("session_id");
    EXPECT_FALSE(claudeSession.empty());
    for (const auto& r : requests) {
        SCOPED_TRACE(r.json());
        EXPECT_EQ(r.stringOr("txSession"), tab->id);
        if (r.stringOr("kind") == "gate") continue;
        auto payload = r["payload"];
        ASSERT_TRUE(payload && payload->isObject());
        EXPECT_EQ(payload->stringOr("session_id"), claudeSession);
        EXPECT_EQ(payload->stringOr("transcript_path"), *transcript);
        EXPECT_EQ(payload->stringOr("cwd"), peer.project());
    }

    EXPECT_EQ(requests[0]["payload"]->stringOr("source"), "startup");
    EXPECT_EQ(requests[1]["payload"]->stringOr("prompt"), textPrompt);
    EXPECT_EQ(requests[2]["payload"]->stringOr("prompt"), textPrompt);
    EXPECT_EQ(requests[5]["payload"]->stringOr("prompt"), bashPrompt);
    // Each turn ends with a Stop notice that carries the turn's last reply.
    EXPECT_EQ(requests[3]["payload"]->stringOr("last_assistant_message"), "Done.");
    EXPECT_EQ(requests[10]["payload"]->stringOr("last_assistant_message"), "Done.");
    const JSONValue pre = *requests[6]["payload"];
    EXPECT_EQ(pre.stringOr("tool_name"), "Bash");
    ASSERT_TRUE(pre["tool_input"]);
    EXPECT_EQ(pre["tool_input"]->stringOr("command"), "mkdir -p build && touch build/out");
    // The gate asks about the main agent of that session.
    EXPECT_EQ(requests[7].stringOr("session"), claudeSession);
    EXPECT_EQ(requests[7].stringOr("agent"), "");
    const JSONValue post = *requests[8]["payload"];
    EXPECT_EQ(post.stringOr("tool_name"), "Bash");
    EXPECT_EQ(post.stringOr("tool_use_id"), pre.stringOr("tool_use_id"));
    EXPECT_FALSE(post.stringOr("tool_use_id").empty());
    EXPECT_TRUE(post["tool_response"].has_value());
    EXPECT_EQ(requests[9]["payload"]->stringOr("hook_event_name"), "PostToolUse");
    EXPECT_EQ(requests[11]["payload"]->stringOr("reason"), "prompt_input_exit");

    // The first prompt's answer carried the queued text; the second had nothing more to add.
    std::vector<std::optional<std::string>> pendingAnswers;
    {
        std::lock_guard<std::mutex> lock(traffic->mutex);
        for (const auto& [kind, answer] : traffic->answers)
            if (kind == "pending") pendingAnswers.push_back(answer);
    }
    ASSERT_EQ(pendingAnswers.size(), 3u);
    const std::string context = std::string(PromptRoad::computerRule) + "\n" + PromptRoad::queuedLead + marker;
    ASSERT_TRUE(pendingAnswers[0]);
    auto first = JSONValue::parse(*pendingAnswers[0]);
    ASSERT_TRUE(first && (*first)["hookSpecificOutput"]) << *pendingAnswers[0];
    EXPECT_EQ((*first)["hookSpecificOutput"]->stringOr("hookEventName"), "UserPromptSubmit");
    EXPECT_EQ((*first)["hookSpecificOutput"]->stringOr("additionalContext"), context);
    ASSERT_TRUE(pendingAnswers[1]);
    EXPECT_EQ(pendingAnswers[1]->find(marker), std::string::npos);
    EXPECT_TRUE(app->takeForClaude(tab->id).empty()) << "the queue went into the answer";

    // Claude Code took the answer: the context is in its transcript as the prompt hook's
    // attachment, once, and went to the model.
    int attached = 0;
    for (const auto& line : peer.transcript()) {
        auto attachment = line["attachment"];
        if (line.stringOr("type") != "attachment" || !attachment) continue;
        if (attachment->stringOr("type") != "hook_additional_context") continue;
        EXPECT_EQ(attachment->stringOr("hookEvent"), "UserPromptSubmit");
        auto content = (*attachment)["content"];
        ASSERT_TRUE(content && content->isArray()) << line.json();
        if (content->arrayItems()->size() == 1 && (*content->arrayItems())[0].string() == std::optional<std::string>(context)) ++attached;
    }
    EXPECT_EQ(attached, 1);
    bool sent = false;
    for (const auto& request : peer.requests())
        if (request.json().find(marker) != std::string::npos) sent = true;
    EXPECT_TRUE(sent);

    app->shutdown();
}

// Claude Code shows inline code without its backticks, so a reply saying "run `cmd`" only gives
// the bar its run pill through the Stop notice, whose payload carries the reply as written. The
// installed Stop hook brings it; a script presses the pill by its label (debug-click) and the
// command runs in a new tab's real shell; the SubagentStop of a helper agent reaches the handler.
TEST(HookEndToEnd, StopNoticePutsTheReplysRunPillOnTheBarAndSubagentStopArrives) {
    if (auto why = ClaudeCodePeer::unavailable()) GTEST_SKIP() << *why;
    struct DebugOn {
        DebugOn() { ::setenv("TARVISH_DEBUG", "1", 1); }
        ~DebugOn() { ::unsetenv("TARVISH_DEBUG"); }
    } debugOn;
    auto traffic = std::make_shared<Traffic>();
    auto app = AppState::create();
    app->services = servicesWatching(traffic, app);
    app->boot();
    ASSERT_FALSE(app->socketPath().empty());
    ProjectDir work;
    auto tab = app->newSession(work.path());
    app->select(*tab);

    ClaudeCodePeer peer(peerOptions(*app, *tab));
    ASSERT_TRUE(HookInstall::installTerminalSetup(HookInstall::Places{peer.home(), shippedResources()}));
    Status started = peer.start(60);
    ASSERT_TRUE(started.ok()) << started.error().message;

    // A reply that names a command in backticks.
    const std::string command = "sh -c 'echo ran > ran-it'";
    ASSERT_TRUE(peer.type("How do I check it? [[say Run `" + command + "` to check it.]]").ok());
    ASSERT_TRUE(ClaudeCodePeer::turnMainLoopUntil([&] { return traffic->has("hook", "Stop"); }, 60))
        << joined(road(traffic->requests)) << "\n" << peer.screen();
    MainQueue::drain();
    EXPECT_EQ(peer.screen().find("`" + command + "`"), std::string::npos) << "the screen shows no backticks";

    // The pill came from the Stop notice.
    const std::string label = "Run " + command;
    std::optional<BarItem> pill;
    ASSERT_TRUE(ClaudeCodePeer::turnMainLoopUntil([&] {
        auto bars = app->bars.get();
        if (auto bar = bars.find(tab->id); bar != bars.end())
            for (const auto& item : bar->second.contextual)
                if (item.label == label) pill = item;
        return pill.has_value();
    }, 10)) << JSONValue::parse(app->bars.get().count(tab->id) ? app->bars.get().at(tab->id).json() : "{}")->json();
    EXPECT_EQ(pill->source, "hook");
    EXPECT_EQ(pill->actionType(), "runCommand");

    // A script presses it by the start of its label; a card to review the command may open
    // first, and its Confirm runs the command in a new tab with a real shell.
    auto send = [&](const JSONValue& request) {
        std::optional<std::string> answer;
        app->handle(request, [&](std::optional<std::string> text) { answer = text; });
        MainQueue::drain();
        return answer.value_or("");
    };
    auto savedFactory = Session::makeTerminal;
    Session::makeTerminal = [] { return std::make_unique<PtyTerminal>(); };
    EXPECT_EQ(send(JSONValue::object({{"kind", "debug-click"}, {"label", "Run sh"}})), R"({"ok":true})");
    if (app->ui(tab->id)->mode.get().kind == SessionUI::Mode::Kind::action)
        EXPECT_EQ(send(JSONValue::object({{"kind", "debug-click"}, {"label", "Confirm"}})), R"({"ok":true})");
    // The tab followed Claude Code into the folder it works in: the command ran there.
    EXPECT_EQ(fs::weakly_canonical(tab->project), fs::weakly_canonical(peer.project()));
    const std::string marker = tab->project + "/ran-it";
    EXPECT_TRUE(ClaudeCodePeer::turnMainLoopUntil([&] { return fs::exists(marker); }, 30))
        << send(JSONValue::object({{"kind", "debug-bar"}}));
    Session::makeTerminal = savedFactory;
    EXPECT_EQ(test::readFile(marker), "ran\n");

    // A helper agent's end reaches the handler as its own notice.
    const std::string agentCall =
        R"([[tool Agent {"description":"Look around","prompt":"[[say Found it.]]","subagent_type":"general-purpose"}]])";
    ASSERT_TRUE(peer.type("Ask a helper " + agentCall).ok());
    ASSERT_TRUE(ClaudeCodePeer::turnMainLoopUntil([&] { return traffic->has("hook", "SubagentStop"); }, 60))
        << joined(road(traffic->requests)) << "\n" << peer.screen();
    for (const auto& r : traffic->requests) {
        if (r.stringOr("kind") != "hook" || r["payload"]->stringOr("hook_event_name") != "SubagentStop") continue;
        EXPECT_EQ(r.stringOr("txSession"), tab->id);
        EXPECT_FALSE(r["payload"]->stringOr("agent_id").empty()) << r.json();
    }
    // With the debug setting on, every notice the handler took is in the hook log.
    EXPECT_NE(test::readFile(Paths::tarvishDir() + "/hooks.log").find("\"SubagentStop\""), std::string::npos);

    ASSERT_TRUE(peer.exit(30).ok());
    for (auto id : std::vector<std::string>(app->order.get().begin(), app->order.get().end()))
        if (auto s = app->session(id)) app->closeSession(*s);
    MainQueue::drain();
    app->shutdown();
}

}  // namespace
}  // namespace tarvish::test
