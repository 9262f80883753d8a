#pragma once
// ToolCatalog holds what the application knows about developer tools: the core script's tool
// catalogue, the user's tool choice, each tool's status, the user's edits of the tools' preset
// buttons, and the last tool detection. The bar, the cards, the presets window and first run read
// it and watch its published values.
//
// Edits go through choose, storePresets and resetPresets, which publish the new value and then
// emit `edited` so the owner writes the settings (true when the tool choice changed). A new
// detection is asked for with detect, which emits `detectWanted`: the look needs the privacy
// rule and Claude Code's history, which belong to the owner.
//
// Owned by the application state for the whole process; main thread only.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "core/ToolDetection.hpp"
#include "core/ToolInfo.hpp"
#include "core/ToolStatus.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Published.hpp"

namespace tarvish {

class CoreEngine;
struct BarItem;

class ToolCatalog {
public:
    explicit ToolCatalog(CoreEngine& engine);
    ToolCatalog(const ToolCatalog&) = delete;
    ToolCatalog& operator=(const ToolCatalog&) = delete;

    Published<std::vector<ToolInfo>> tools;             // the core script's tool catalogue
    Published<std::vector<std::string>> enabledTools;   // the user's tool choice
    Published<std::map<std::string, ToolStatus>> toolStatus;  // by id; absent counts as unknown
    Published<JSONValue> presetOverrides{JSONValue(JSONValue::Object{})};  // tool id → its buttons

    ToolDetection& detection() { return detection_; }
    const ToolDetection& detection() const { return detection_; }
    // Asks the owner to look for the catalogue's tools again; the verdict lands in detection().
    void detect() { detectWanted.emit(); }

    // The catalogue entry with that id; none when the catalogue has no such tool.
    std::optional<ToolInfo> tool(const std::string& id) const;
    // The tool's preset buttons with the user's edits applied (as records, and as bar items).
    std::vector<JSONValue> presets(const std::string& toolId) const;
    std::vector<BarItem> presetItems(const std::string& toolId) const;
    // The preset buttons of the tools the user enabled, in the order of the choice.
    std::vector<JSONValue> installedActions() const;

    // Takes the tool choice (published only when it differs) and has it saved.
    void choose(std::vector<std::string> ids);
    // Replaces the user's edit of one tool's presets; published even when equal, so every change
    // is saved at once.
    void storePresets(const std::string& toolId, const std::vector<JSONValue>& buttons);
    // Forgets the user's edits of the tool's presets.
    void resetPresets(const std::string& toolId);

    // After an edit: the owner saves the settings (true: the tool choice changed too).
    sigc::signal<void(bool choiceChanged)> edited;
    sigc::signal<void()> detectWanted;

private:
    CoreEngine& engine_;
    ToolDetection detection_;
};

}  // namespace tarvish
