/*
 * Answers look-ups over the published tool values and applies the user's edits to them. Preset
 * reads hand the current overrides to the engine at each call, so an edit shows in the next read.
 */
#include "core/ToolCatalog.hpp"

#include "core/BarItem.hpp"
#include "core/CoreEngine.hpp"

namespace tarvish {

ToolCatalog::ToolCatalog(CoreEngine& engine) : engine_(engine) {}

std::optional<ToolInfo> ToolCatalog::tool(const std::string& id) const {
    for (const auto& t : tools.get())
        if (t.id == id) return t;
    return std::nullopt;
}

std::vector<JSONValue> ToolCatalog::presets(const std::string& toolId) const {
    return engine_.presets(toolId, presetOverrides.get());
}

std::vector<BarItem> ToolCatalog::presetItems(const std::string& toolId) const {
    return engine_.presetItems(toolId, presetOverrides.get());
}

std::vector<JSONValue> ToolCatalog::installedActions() const {
    std::vector<JSONValue> out;
    for (const auto& toolId : enabledTools.get()) {
        // An id that stands twice in the choice adds its buttons twice.
        auto list = presets(toolId);
        out.insert(out.end(), list.begin(), list.end());
    }
    return out;
}

void ToolCatalog::choose(std::vector<std::string> ids) {
    enabledTools.set(std::move(ids));
    edited.emit(true);
}

void ToolCatalog::storePresets(const std::string& toolId, const std::vector<JSONValue>& buttons) {
    const auto* members = presetOverrides.get().objectItems();
    // Overrides that are not a JSON object, or an empty id, leave everything as it was and emit
    // nothing.
    if (!members || toolId.empty()) return;
    JSONValue::Object next = *members;
    // An empty list still keeps the tool's key, with an empty array; resetPresets removes the key.
    next[toolId] = JSONValue(JSONValue::Array(buttons.begin(), buttons.end()));
    presetOverrides.force(JSONValue(std::move(next)));
    edited.emit(false);
}

void ToolCatalog::resetPresets(const std::string& toolId) {
    const auto* members = presetOverrides.get().objectItems();
    if (!members) return;
    JSONValue::Object next = *members;
    next.erase(toolId);
    presetOverrides.force(JSONValue(std::move(next)));
    edited.emit(false);
}

}  // namespace tarvish
