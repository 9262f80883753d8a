// The debug commands: a test harness that a script drives through the hook socket when the
// process runs with TARVISH_DEBUG=1. It opens tabs, types into them, reads the screen and the
// bar, presses bar buttons by label (DebugBar) and fills fields; the window layer adds the
// commands that draw windows (debugWindows). The hook log lives here too. Main thread.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "activity/ActivityMonitor.hpp"
#include "app/AppState.hpp"
#include "app/DebugBar.hpp"
#include "core/ToolDetection.hpp"
#include "kit/WidgetPress.hpp"
#include "core/CoreEngine.hpp"
#include "core/ToolInfo.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Paths.hpp"
#include "platform/Trace.hpp"
#include "sessions/DetachedTarget.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish {
namespace {

constexpr std::string_view okReply = R"({"ok":true})";
constexpr std::string_view noSessionReply = R"({"error":"no session"})";
constexpr std::string_view noWindowReply = R"({"error":"no window"})";

std::string ok() { return std::string(okReply); }

}  // namespace

bool AppState::debugOn() {
    const char* v = std::getenv("TARVISH_DEBUG");
    return v && std::string_view(v) == "1";
}

void AppState::debugLog(const std::string& text) {
    // Best effort, and rotated like the trace log: a debug session must not fill the disk.
    appendLogLine(Paths::tarvishDir() + "/hooks.log", text + "\n");
}

std::shared_ptr<Session> AppState::debugTarget() const {
    std::shared_ptr<Session> target;
    if (const auto& active = activeId.get()) target = session(*active);
    if (!target && !table_.empty()) target = allSessions().front();
    if (!target || !ui(target->id)) return nullptr;
    return target;
}

void AppState::debug(const std::string& kind, const JSONValue& request, Reply reply) {
    // The commands that draw or close windows belong to the window layer.
    const bool windowCommand = kind == "debug-render" || kind == "debug-window-snapshot" ||
                               kind == "debug-snapshot" || kind == "debug-close" || kind == "debug-window" ||
                               kind == "debug-hover" || kind == "debug-pairing" || kind == "debug-windows" ||
                               kind == "debug-action";
    if (windowCommand && debugWindows && debugWindows(kind, request, reply)) return;

    if (kind == "debug-render") {
        // Without a window layer nothing can be drawn.
        if (request.stringOr("view") == "mainwindow") return reply(std::string(noWindowReply));
        MainQueue::afterDetached(1.5, [reply] { reply(R"({"error":"render failed"})"); });
        return;
    }
    if (kind == "debug-window-snapshot") return reply(R"({"error":"no such window"})");
    if (kind == "debug-hover") return reply(R"({"error":"no terminal view"})");
    if (kind == "debug-window") return reply(std::string(noWindowReply));
    if (kind == "debug-pairing") return reply(R"({"open":false,"title":""})");
    if (kind == "debug-windows") return reply("[]");
    if (kind == "debug-action") return reply(R"({"error":"no such action"})");
    if (kind == "debug-activity")
        return ActivityMonitor::shared().debugCommand(request, [reply](std::string answer) { reply(std::move(answer)); });
    if (kind == "debug-firstrun") {
        std::vector<std::string> detected(toolDetection().detected.get().begin(), toolDetection().detected.get().end());
        std::sort(detected.begin(), detected.end());
        JSONValue::Array ids;
        for (const auto& t : tools.get()) ids.push_back(t.id);
        const auto& recent = toolDetection().recentProjects.get();
        return reply(JSONValue::object({{"detected", JSONValue(JSONValue::Array(detected.begin(), detected.end()))},
                                        {"projects", JSONValue(JSONValue::Array(recent.begin(), recent.end()))},
                                        {"tools", JSONValue(std::move(ids))},
                                        {"catalog", catalogVersion.get()}})
                         .json());
    }
    if (kind == "debug-firstrun-launch") {
        if (debugFirstRunLaunch) debugFirstRunLaunch(JSONValue::texts(request["tools"]), request.stringAt("project"));
        return reply(ok());
    }

    // Every command below works on the target session: the one the request names ("session":
    // an id, or "outside" for the first session in an outside terminal), else the active one.
    std::shared_ptr<Session> target;
    if (auto named = request.stringAt("session")) {
        for (const auto& s : allSessions())
            if (!target && (*named == s->id || (*named == "outside" && s->detached)) && ui(s->id)) target = s;
    } else {
        target = debugTarget();
    }
    if (!target) return reply(std::string(noSessionReply));

    if (kind == "debug-type") {
        target->typeKeys(request.stringOr("text"));
        return reply(ok());
    }
    if (kind == "debug-screen") {
        JSONValue::Array rows;
        // A session in an outside terminal shows on its pane.
        const auto visible = target->detached ? target->detached->screen() : target->terminal->visibleRows();
        for (const auto& row : visible) rows.push_back(row);
        return reply(JSONValue(std::move(rows)).json());
    }
    std::shared_ptr<SessionUI> bar = ui(target->id);
    if (kind == "debug-bar") return reply(DebugBar::state(*this, *bar));
    if (kind == "debug-click") return reply(DebugBar::click(*this, *bar, request.stringOr("label")));
    if (kind == "debug-fill") {
        auto name = request.stringAt("name");
        const std::string value = request.stringOr("value");
        if (!name) return reply(ok());
        // A shown card or sheet field takes the text as typing would, so its binding runs.
        if (WidgetPress::fill && WidgetPress::fill(bar->sessionId, *name, value)) return reply(ok());
        if (*name == "secret") {
            bar->secret.set(value);
        } else if (*name == "envName") {
            // Rewritten in place: the mode change's side effects (closing overlays, clearing the
            // card) are not what typing a name does.
            SessionUI::Mode mode = bar->mode.get();
            if (mode.kind == SessionUI::Mode::Kind::action && mode.action) {
                mode.action->envName = value;
                bar->mode.set(std::move(mode));
            }
        } else {
            bar->updateValue(*name, value);
        }
        return reply(ok());
    }
    if (kind == "debug-scope") {
        bar->proposalScope.set(request.stringAt("scope").value_or("project"));
        return reply(ok());
    }
    if (kind == "debug-attach") {
        bar->attach(JSONValue::texts(request["paths"]));
        return reply(ok());
    }
    if (kind == "debug-newtab") {
        newSession(request.stringAt("project").value_or(target->project), request.stringAt("command"));
        return reply(ok());
    }
    if (kind == "debug-snapshot") return reply(std::string(noWindowReply));
    if (kind == "debug-engine") return reply(engine().debug(target->id));
    if (kind == "debug-close") return reply(ok());  // no window shows the session
    reply(R"({"error":"unknown debug command"})");
}

}  // namespace tarvish
