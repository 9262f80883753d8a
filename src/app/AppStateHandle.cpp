// The socket request handler: every request of the hook socket, by kind, with its needs and
// fixed replies; hook notices go on to the HookRouter, and the tool gate is answered here.
//
// To add a request kind: its name in the order below, a call into the subsystem that knows (it
// checks its own needs and answers once), and a row in HandleTest's table.
#include <glib.h>

#include <string_view>

#include "activity/ActivityMonitor.hpp"
#include "app/AppState.hpp"
#include "app/AttachRequests.hpp"
#include "app/BarRequests.hpp"
#include "app/HookRouter.hpp"
#include "app/PromptRoad.hpp"
#include "core/ToolDetection.hpp"
#include "core/CoreEngine.hpp"
#include "outside/Chooser.hpp"
#include "platform/Text.hpp"
#include "sessions/Session.hpp"

namespace tarvish {
namespace {

constexpr const char* unknownKindReply = R"({"status":"invalid","errors":["unknown message kind"]})";

// Ids that reach the activity monitor's gate are cut to this many characters.
constexpr std::size_t gateIdLength = 80;

}  // namespace

std::string AppState::gateId(const std::string& text) {
    const std::string valid = Text::validUtf8(text);
    std::string out;
    std::size_t kept = 0;
    for (const char* p = valid.c_str(); *p && kept < gateIdLength; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        const bool keep = Text::isNameChar(c);
        if (!keep) continue;
        out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
        ++kept;
    }
    return out;
}

void AppState::handle(const JSONValue& request, Reply reply) {
    const std::string tx = request.stringOr("txSession");
    const std::string kind = request.stringOr("kind");
    std::shared_ptr<Session> session = this->session(tx);

    if (kind == "hook") {
        // A notice is never answered; the socket has let its caller go already. What the same
        // hook asks next is handled after this one all the same (one main thread, in order).
        reply(std::nullopt);
        auto payload = request["payload"];
        if (!session || !payload) return;
        hooks().route(*session, *payload);
        return;
    }
    if (kind == "gate") {
        reply(ActivityMonitor::shared().gate(gateId(request.stringOr("session")),
                                             gateId(request.stringOr("agent"))));
        return;
    }
    if (kind == "attach") return AttachRequests::attach(*this, request, std::move(reply));
    if (kind == "choose") {
        Chooser::shared().ask([reply](std::string choice) { reply(JSONValue::object({{"choice", choice}}).json()); });
        return;
    }
    if (kind == "open-session") return BarRequests::openSession(*this, request, std::move(reply));
    if (kind == "ask") return BarRequests::ask(*this, request, std::move(reply));
    if (kind == "session-for-tty") return AttachRequests::sessionForTty(*this, request, std::move(reply));
    if (kind == "pending") return PromptRoad::pending(*this, request, std::move(reply));
    if (kind == "hide-all") return AttachRequests::hideAll(*this, request, std::move(reply));
    if (kind == "detach-transcript") return AttachRequests::detachTranscript(*this, request, std::move(reply));
    if (kind == "detach") return AttachRequests::detach(*this, request, std::move(reply));
    if (kind == "ping") {
        return reply(JSONValue::object({{"status", "ok"},
                                        {"host", "mac"},
                                        {"session", session ? tx : std::string("unknown")},
                                        {"core", engine().version()}})
                         .json());
    }
    if (kind == "share") return BarRequests::share(*this, request, std::move(reply));
    if (kind == "step") return BarRequests::step(*this, request, std::move(reply));
    if (kind == "suggest") return BarRequests::suggest(*this, request, std::move(reply));
    if (kind == "propose") return BarRequests::propose(*this, request, std::move(reply));
    if (kind == "bar") return BarRequests::bar(*this, request, std::move(reply));
    if (kind == "update") return BarRequests::update(*this, request, std::move(reply));
    if (kind == "todos") return reply(engine().todos());
    if (kind == "context") {
        if (!session) return reply(BarRequests::unknownSessionError);
        if (toolDetection().recentProjects.get().empty()) detectEnvironment();
        return buildContextPack([reply](std::string pack) { reply(std::move(pack)); });
    }
    if (kind == "propose-batch") return BarRequests::proposeBatch(*this, request, std::move(reply));
    if (debugOn() && kind.rfind("debug-", 0) == 0) return debug(kind, request, std::move(reply));
    reply(unknownKindReply);
}

void AppState::hookEvent(const std::string& sessionId, const JSONValue& payload) { hooks_->route(sessionId, payload); }

void AppState::activityHook(const JSONValue& payload) {
    const std::string event = payload.stringOr("hook_event_name");
    const std::string claudeSession = payload.stringOr("session_id");
    if (event == "SessionStart") {
        // A Claude that starts gets its place in the activity pill now, not at the next tick.
        ActivityMonitor::shared().refreshSoon();
    } else if (event == "SubagentStop") {
        ActivityMonitor::shared().helperEnded(claudeSession, payload.stringAt("agent_id"));
    } else if (event == "SessionEnd") {
        ActivityMonitor::shared().helperEnded(claudeSession, std::nullopt);
        ActivityMonitor::shared().refreshSoon();
    } else if (event == "PostToolUse" && payload.stringOr("tool_name") == "Bash") {
        ActivityMonitor::shared().refreshSoon();
    }
}

}  // namespace tarvish
