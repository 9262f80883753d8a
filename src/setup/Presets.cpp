#include "setup/Presets.hpp"

#include <glib.h>

#include <algorithm>

#include "core/ToolCatalog.hpp"

namespace tarvish {
namespace {

constexpr size_t idLength = 8;

std::string randomId() {
    gchar* uuid = g_uuid_string_random();
    std::string s(uuid, idLength);
    g_free(uuid);
    for (char& c : s) c = static_cast<char>(g_ascii_toupper(c));
    return s;
}

}  // namespace

Presets::Presets(ToolCatalog& tools) : tools_(tools) {}

void Presets::shown() {
    if (!tool.empty()) return;
    if (!tools_.enabledTools.get().empty()) tool = tools_.enabledTools.get().front();
    else if (!tools_.tools.get().empty()) tool = tools_.tools.get().front().id;
}

std::vector<JSONValue> Presets::buttons() const {
    if (tool.empty()) return {};
    return tools_.presets(tool);
}

std::string Presets::label(const JSONValue& button) { return button.isObject() ? button.stringAt("label").value_or("") : ""; }

std::string Presets::detail(const JSONValue& button) {
    auto action = button.isObject() ? button["action"] : std::nullopt;
    if (!action || !action->isObject()) return "";
    for (const char* key : {"command", "url", "text", "name"})
        if (auto text = action->stringAt(key)) return *text;
    return "";
}

std::string Presets::statusText(const std::optional<ToolStatus>& status) {
    if (!status) return "";
    switch (status->kind) {
        case ToolStatus::Kind::missing: return "not installed";
        case ToolStatus::Kind::needsAuth: return "sign in";
        case ToolStatus::Kind::checking: return "checking\u2026";
        case ToolStatus::Kind::ready: return "ready";
        case ToolStatus::Kind::unknown: return "";
    }
    return "";
}

std::string Presets::valuePlaceholder() const {
    if (newKind == "openUrl") return "https://\u2026";
    if (newKind == "runCommand") return "command";
    return "prompt";
}

bool Presets::enabled(const std::string& toolId) const {
    const auto& on = tools_.enabledTools.get();
    return std::find(on.begin(), on.end(), toolId) != on.end();
}

void Presets::setEnabled(const std::string& toolId, bool on) {
    std::vector<std::string> next;
    for (const auto& id : tools_.enabledTools.get())
        if (id != toolId) next.push_back(id);
    if (on) next.push_back(toolId);
    // Catalogue order, each once, only tools the catalogue knows.
    std::vector<std::string> ordered;
    for (const auto& t : tools_.tools.get())
        if (std::find(next.begin(), next.end(), t.id) != next.end()) ordered.push_back(t.id);
    tools_.choose(std::move(ordered));
}

void Presets::store(const std::vector<JSONValue>& list) {
    tools_.storePresets(tool, list);
}

void Presets::relabel(size_t index, const std::string& text) {
    auto list = buttons();
    if (index >= list.size()) return;
    if (list[index].isObject()) list[index] = list[index].with("label", JSONValue(text));
    store(list);
}

void Presets::remove(size_t index) {
    auto list = buttons();
    if (index >= list.size()) return;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    store(list);
}

JSONValue Presets::newButton() const {
    JSONValue::Object action{{"type", JSONValue(newKind)}};
    std::string icon = "chat";
    if (newKind == "openUrl") {
        action["url"] = JSONValue(newValue);
        icon = "link";
    } else if (newKind == "runCommand") {
        action["command"] = JSONValue(newValue);
        action["destination"] = JSONValue("newTerminal");
        icon = "terminal";
    } else {
        action["type"] = JSONValue("sendText");
        action["text"] = JSONValue(newValue);
        action["submit"] = JSONValue(true);
    }
    return JSONValue::object({{"id", JSONValue("custom:" + tool + ":" + randomId())},
                              {"label", JSONValue(newLabel)},
                              {"icon", JSONValue(icon)},
                              {"triggers", JSONValue::array({JSONValue::object({{"type", "always"}})})},
                              {"action", JSONValue(std::move(action))},
                              {"scope", JSONValue("user")},
                              {"tool", JSONValue(tool)},
                              {"createdBy", JSONValue("user")}});
}

void Presets::add() {
    if (!canAdd()) return;
    auto list = buttons();
    list.push_back(newButton());
    store(list);
    newLabel.clear();
    newValue.clear();
}

void Presets::restoreDefaults() {
    if (!tool.empty()) tools_.resetPresets(tool);
}

}  // namespace tarvish
