#pragma once
// BarInput is everything one bar shows, gathered at one moment: the bar controller's state, the
// session's bar model from the core script, the application's tools, and the update and
// activity services. BarQueries are the questions the bar asks the core script and the keyring
// while it draws (a tool's items, how an action is presented, which keys are stored).
// BarSource fills both from the live objects; tests write them by hand. Plain data; any thread.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/BarItem.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "core/ToolInfo.hpp"
#include "core/ToolStatus.hpp"
#include "platform/JSONValue.hpp"

namespace tarvish {

struct BarInput {
    // The bar controller's mode.
    enum class Mode { idle, tool, action, proposal, batch };
    // The open action: its item and where the card left its choices.
    struct Action {
        BarItem item;
        std::optional<std::string> toolId;  // the tool whose menu it was opened from
        std::string envName;
        std::string destination;
        bool operator==(const Action&) const = default;
    };
    struct Ask {
        std::string question;
        std::vector<std::string> options;
        bool operator==(const Ask&) const = default;
    };

    Mode mode = Mode::idle;
    std::string toolId;             // mode tool
    std::optional<Action> action;   // mode action

    // Dictation.
    bool listening = false;
    std::vector<float> levels;
    std::string transcript;

    // Claude's question waiting on the bar.
    std::optional<Ask> ask;
    std::optional<std::string> askDetails;

    std::optional<std::string> toastText;
    bool toastIsError = false;
    std::string secret;               // typed into the secret field
    std::optional<std::string> error; // the open card's error line
    bool running = false;             // a confirmed action runs
    std::optional<JSONValue> proposalButton;  // the shown proposal's button
    int batchCount = 0;               // batch items switched on

    std::string sessionId;
    bool detached = false;  // the session runs in an outside terminal

    BarModel model;

    std::vector<std::string> enabledTools;
    std::map<std::string, ToolInfo> tools;        // by id
    std::map<std::string, ToolStatus> toolStatus; // by id; absent counts as unknown

    // Self-update.
    std::optional<std::string> readyVersion;
    bool updateRequired = false;
    bool installing = false;

    // Activity monitor.
    int claudes = 0;
    int left = 0;
    std::string activityLabel;
    std::optional<std::string> activityDot;  // hex colour: something left running or working hard
    bool activityOpen = false;

    bool stacked = false;
    bool brandsOpen = false;
    bool still = false;  // drawn as a still picture: no scrolling containers
};

class BarQueries {
public:
    virtual ~BarQueries() = default;
    // The tool has at least one preset (its "presets" answer is a non-empty JSON array).
    virtual bool hasPresets(const std::string& toolId) = 0;
    // The bar items of the tool's presets, with the user's preset changes.
    virtual std::vector<BarItem> presetItems(const std::string& toolId) = 0;
    // How the action of an item is presented.
    virtual CoreEngine::Page actionPage(const BarItem& item, const std::string& destination,
                                        const std::string& envName) = 0;
    // The environment keys a tool needs, in order.
    virtual std::vector<std::string> toolSecrets(const std::string& toolId) = 0;
    // Whether the keyring holds a value for the key; none while that is not known yet.
    virtual std::optional<bool> keyStored(const std::string& name) = 0;
    // The core script's item that sets up one key of a tool.
    virtual std::optional<BarItem> secretSetupItem(const std::string& toolId, const std::string& envName) = 0;
};

}  // namespace tarvish
