#include "app/DebugBar.hpp"

#include <algorithm>
#include <optional>

#include "activity/ActivityLook.hpp"
#include "activity/ActivityMonitor.hpp"
#include "app/AppState.hpp"
#include "kit/WidgetPress.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "core/RecordCodec.hpp"
#include "core/ToolInfo.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::DebugBar {
namespace {

constexpr const char* okReply = R"({"ok":true})";
constexpr const char* fromTakeoverReply = R"({"ok":true,"from":"takeover"})";
constexpr const char* noSuchButtonReply = R"({"ok":false,"error":"no such button"})";

// The session's bar as the core script last answered it, else the empty bar. A copy: pressing a
// button may publish new bars while the rules still read this one.
BarModel barOf(AppState& app, const std::string& sessionId) {
    const auto& bars = app.bars.get();
    auto found = bars.find(sessionId);
    return found != bars.end() ? found->second : BarModel::empty();
}

std::string modeText(const SessionUI::Mode& mode) {
    using Kind = SessionUI::Mode::Kind;
    switch (mode.kind) {
        case Kind::tool: return "tool:" + mode.toolId;
        case Kind::action: return "action:" + (mode.action ? mode.action->item.label : std::string());
        case Kind::idle: return "idle";
        case Kind::proposal: return "proposal";
        case Kind::batch: return "batch";
    }
    return "idle";
}

// The label begins with the prefix (case-sensitive; the empty prefix begins every label).
bool beginsWith(const std::string& label, const std::string& prefix) { return label.compare(0, prefix.size(), prefix) == 0; }

// The takeover button the label names: the first item when the label is the call to action, else
// the first item whose label begins with it, else the first item when the title begins with it.
std::optional<BarItem> takeoverChoice(const Takeover& takeover, const std::string& label) {
    if (takeover.items.empty()) return std::nullopt;
    if (label == takeover.cta) return takeover.items.front();
    for (const auto& item : takeover.items)
        if (beginsWith(item.label, label)) return item;
    if (beginsWith(takeover.title, label)) return takeover.items.front();
    return std::nullopt;
}

}  // namespace

std::string state(AppState& app, SessionUI& ui) {
    const BarModel bar = barOf(app, ui.sessionId);
    records::Writer out;
    out.text("mode", modeText(ui.mode.get()));
    out.text("session", ui.sessionId);
    out.integer("sessions", static_cast<long long>(app.sessionCount()));
    out.text("toast", ui.toastText.get().value_or(""));
    out.text("error", ui.error.get().value_or(""));
    out.boolean("listening", ui.listening.get());
    out.text("transcript", ui.transcript.get());
    // A question on the bar (Claude's, a share's): its text, options and list.
    if (auto ask = ui.askPrompt.get()) {
        JSONValue::Array options;
        for (const auto& o : ask->options) options.push_back(o);
        out.value("ask", JSONValue::object({{"question", ask->question}, {"options", JSONValue(std::move(options))},
                                            {"details", ui.askDetails.get().value_or("")}}));
    }
    // The activity pill as the bar shows it: its words, and whether its panel is open.
    const ActivityMonitor& monitor = ActivityMonitor::shared();
    if (const auto& counts = monitor.snapshot.get().counts; ActivityLook::pillShown(counts)) {
        auto session = ui.session.lock();
        const bool detached = session && session->detached;
        out.value("activity", JSONValue::object({{"label", ActivityLook::pillLabel(counts)},
                                                 {"open", detached ? monitor.floatingOpen.get() : monitor.openInWindow.get()}}));
    }
    if (auto preview = ui.preview()) out.value("preview", *preview);
    else out.raw("preview", "null");
    std::string encoded = bar.json();
    out.raw("bar", JSONValue::parse(encoded) ? encoded : "{}");
    return out.finish();
}

std::string click(AppState& app, SessionUI& ui, const std::string& label) {
    using Kind = SessionUI::Mode::Kind;
    const BarModel bar = barOf(app, ui.sessionId);
    const Kind kind = ui.mode.get().kind;

    // A question's options come first: a share question's "Cancel" answers it.
    if (auto ask = ui.askPrompt.get(); ask && std::find(ask->options.begin(), ask->options.end(), label) != ask->options.end())
        return ui.answer(label), okReply;

    // 1-9: the fixed labels of the bar's own buttons.
    if (label == "Confirm") return ui.confirm(), okReply;
    if (label == "Reject") return ui.rejectProposal(), okReply;
    if (beginsWith(label, "Turn on")) return ui.saveBatch(), okReply;
    if (label == "Done") return ui.done(), okReply;
    if (label == "Cancel") {
        if (kind == Kind::idle && bar.takeover) ui.dismissTakeover(*bar.takeover);
        else ui.cancelAction();
        return okReply;
    }
    if (label == "Screenshot") return ui.screenshot(), okReply;
    if (label == "New Action") {
        ui.pendingNewAction = true;
        if (auto item = app.engine().newActionItem()) ui.activate(*item, std::nullopt, std::nullopt, false);
        return okReply;
    }
    if (label == "Speak") return ui.speak(), okReply;
    if (label == "Save") {
        if (bar.takeover && bar.takeover->kind == "env" && !bar.takeover->items.empty())
            return ui.saveEnv(bar.takeover->items.front(), *bar.takeover), okReply;
        if (kind == Kind::action) return ui.confirm(), okReply;
    }

    // 10: the takeover card's buttons; its call to action runs a command at once.
    if (bar.takeover) {
        const Takeover& takeover = *bar.takeover;
        if (label == takeover.cta && !takeover.items.empty() && takeover.items.front().actionType() == "runCommand") {
            ui.runNow(takeover.items.front(), takeover);
            return fromTakeoverReply;
        }
        if (auto chosen = takeoverChoice(takeover, label)) {
            ui.activate(*chosen, std::nullopt, takeover, false);
            return fromTakeoverReply;
        }
    }

    // 11: the pinned items, then the contextual ones.
    for (const auto* list : {&bar.pinned, &bar.contextual})
        for (const auto& item : *list)
            if (beginsWith(item.label, label)) return ui.activate(item, std::nullopt, std::nullopt, false), okReply;

    // 12: a tool's name opens its menu.
    for (const auto& id : app.enabledTools.get()) {
        auto tool = app.tool(id);
        if (tool && tool->name == label) return ui.setMode(SessionUI::Mode::tool(id)), okReply;
    }

    // 13: the presets of the open tool menu.
    if (kind == Kind::tool) {
        const std::string toolId = ui.mode.get().toolId;
        for (const auto& item : app.engine().presetItems(toolId, app.presetOverrides.get()))
            if (beginsWith(item.label, label)) return ui.activate(item, toolId, std::nullopt, false), okReply;
    }

    // 14: a visible card, sheet or bar widget by its label (a scope segment, "Pin to bar", a
    // batch item, "Create", the tool menu's "New", "New Button"), pressed as the pointer would.
    if (WidgetPress::press && WidgetPress::press(ui.sessionId, label)) return okReply;

    return noSuchButtonReply;
}

}  // namespace tarvish::DebugBar
