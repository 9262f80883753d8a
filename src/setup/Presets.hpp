#pragma once
// Presets is the state of the Tools & Presets window: the tool selected, the new button being
// typed, and every change to a tool's buttons and to the tools switched on. It stores nothing of
// its own: the tools go to the configuration's "tools", the buttons to "presetOverrides" (a tool's
// whole list once it is changed, until Restore defaults), and a tool's buttons are always asked
// from the core script with the current overrides. Main thread.
#include <optional>
#include <string>
#include <vector>

#include "core/ToolStatus.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish {

class ToolCatalog;

class Presets {
public:
    explicit Presets(ToolCatalog& tools);

    // The window came on screen: the first tool is selected when none is.
    void shown();

    std::string tool;                // the selected tool's id; empty for none
    std::string newLabel;            // the new button's label, as typed
    std::string newKind = "openUrl"; // "openUrl", "runCommand" or "sendText"
    std::string newValue;            // its URL, command or text

    // The selected tool's buttons, as the core script gives them now.
    std::vector<JSONValue> buttons() const;
    // A button's label ("" for a record that is not an object or has no text label) and detail
    // (its action's first text of command, url, text and name).
    static std::string label(const JSONValue& button);
    static std::string detail(const JSONValue& button);
    // "not installed", "sign in", "checking…", "ready", or "" for unknown.
    static std::string statusText(const std::optional<ToolStatus>& status);
    // "https://…", "command" or "prompt", by the kind chosen.
    std::string valuePlaceholder() const;
    bool canAdd() const { return !newLabel.empty() && !newValue.empty(); }

    bool enabled(const std::string& toolId) const;
    void setEnabled(const std::string& toolId, bool on);
    void relabel(size_t index, const std::string& label);
    void remove(size_t index);
    void add();
    void restoreDefaults();

    // The record "Add" makes (its id freshly random).
    JSONValue newButton() const;

private:
    // Stores the tool's whole list; nothing when the overrides are not an object.
    void store(const std::vector<JSONValue>& list);

    ToolCatalog& tools_;
};

}  // namespace tarvish
