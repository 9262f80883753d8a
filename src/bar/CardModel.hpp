#pragma once
// CardModel decides the card over a session's bar: whether the bar controller's mode shows a card
// (an action that asks for inputs or a confirmation, a proposed button, a batch of proposed
// buttons), the new-button sheet, or nothing; and the card's elements top to bottom, each with an
// id, a kind, its texts, whether it is enabled and the value it is bound to. The card view
// (OverlayCard) only draws the elements and hands edits and presses back through CardSource.
// Pure functions over CardInput, which CardSource gathers from the bar controller, the
// application state and the core script (the action's page and the filled-in action); tests
// write it by hand or gather it over the real script. Any thread.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/BarItem.hpp"
#include "core/CoreEngine.hpp"
#include "core/ToolStatus.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish {

struct CardInput {
    enum class Mode { none, action, proposal, batch };
    // The open action: the bar controller's action context and what the script says about it.
    struct Action {
        BarItem item;
        std::optional<std::string> toolId;
        bool fromTakeover = false;
        std::map<std::string, std::string> values;
        std::string envName;
        std::string envEnvironment = "preview";
        std::string destination = "newTerminal";
        CoreEngine::Page page;                 // the script's page for the item, destination and name
        std::optional<JSONValue> shown;        // the action filled in with what was typed; none: the item's own
        std::optional<std::string> toolName;   // the tool's name when the application knows the tool
        std::optional<ToolStatus> toolStatus;  // the tool's status when there is one
    };

    Mode mode = Mode::none;
    std::optional<Action> action;
    std::string project;  // the session's project folder
    std::string home;     // the user's home folder
    std::optional<std::string> error;
    bool running = false;
    std::string secret;

    // The shown proposal.
    std::string proposalId;
    JSONValue proposalButton;
    JSONValue proposalSummary;
    std::string proposalScope = "project";
    bool proposalPinned = false;

    // The shown batch.
    std::vector<JSONValue> batchItems;
    std::set<std::string> batchOff;
};

// What a press or an edit on the card does.
enum class CardOp {
    none,
    cancelAction,
    confirm,
    rejectProposal,
    saveProposal,
    cancelBatch,
    saveBatch,
};

struct CardElement {
    enum class Kind {
        header,       // title (already in capitals), text (the right end)
        batchTitle,   // title, text (the right end)
        input,        // one declared input: label, placeholder, multiline, value; id "input:<name>"
        commandLine,  // text: the filled-in command, one line
        commandBox,   // text: the command in its dark box
        columns,      // columns side by side
        envName,      // the variable name field: value
        secret,       // the secure value field: value (the bar controller's secret)
        preview,      // a proposed button: icon (bar icon name), title (its label)
        scopePin,     // value (the scope), flag (pinned)
        batchList,    // groups of ticked items
        error,        // text
        buttons,      // cancel and confirm: texts, enabled, flag (spinner), the two ops
    };
    struct Column {
        enum class Kind { meta, picker };
        Kind kind = Kind::meta;
        std::string id;     // a picker's id: "environment" or "destination"
        std::string label;
        std::string value;  // meta: the value; picker: the chosen option's value
        std::vector<std::pair<std::string, std::string>> options;  // picker: (label, value)
        int maxWidth = 0;                                          // picker: at most this wide
        bool operator==(const Column&) const = default;
    };
    struct BatchItem {
        std::string id, label, when, why;
        bool on = true;
        bool operator==(const BatchItem&) const = default;
    };
    struct Group {
        std::string heading;  // the theme in capitals
        std::vector<BatchItem> items;
        bool operator==(const Group&) const = default;
    };

    Kind kind = Kind::header;
    std::string id;  // identity among the card's elements
    std::string title;
    std::string text;
    std::string label;
    std::string placeholder;
    std::string value;
    std::optional<std::string> icon;
    bool multiline = false;
    bool flag = false;
    bool enabled = true;
    std::vector<Column> columns;
    std::vector<Group> groups;
    std::string cancelLabel, confirmLabel;
    CardOp cancel = CardOp::none, confirm = CardOp::none;

    bool operator==(const CardElement&) const = default;
};

struct Card {
    enum class Which { none, sheet, action, proposal, batch };
    Which which = Which::none;
    // The open item: "action:<item id>:<tool id>", "proposal:<id>" or "batch"; a new key means
    // another card, the same key the same card with new contents.
    std::string key;
    std::vector<CardElement> elements;

    bool operator==(const Card&) const = default;
};

namespace CardModel {

// The whole card for the input.
Card build(const CardInput& in);
// Whether an open action gets a card: its own type's "envValue" with an inline page gets none;
// declared inputs get one; otherwise "envValue" and "runCommand" do.
bool showsCard(const CardInput::Action& action);
// The item opens the new-button sheet instead of a card.
bool isNewButton(const BarItem& item);
// The key of the open item (id and tool) that edits are checked against.
std::string actionKey(const BarItem& item, const std::optional<std::string>& toolId);
// The title of the new-button sheet: the item's label, "New Button" shown as "New button".
std::string sheetTitle(const std::string& label);
// "Create" is possible: not running and the description holds more than white space.
bool canCreate(const std::string& description, bool running);
// The path with every occurrence of the home folder written "~".
std::string tilde(const std::string& path, const std::string& home);
// The last component of a folder's path.
std::string folderName(const std::string& path);

}  // namespace CardModel
}  // namespace tarvish
