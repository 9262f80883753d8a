#pragma once
// BarModel is what one session's bar shows, as the core script answers `bar(sessionId)`: the
// pinned buttons, the buttons for the current moment, and the card that may take the bar over.
// Decoded strictly: one bad item blanks the whole bar (the caller then shows BarModel::empty()).
// Any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/BarItem.hpp"
#include "core/Takeover.hpp"

namespace tarvish {

struct BarModel {
    std::optional<std::string> sessionId;        // the tab's session id
    std::optional<std::string> claudeSessionId;  // Claude Code's own id, once known
    bool claudeActive = false;                   // Claude Code runs in the session
    std::vector<BarItem> pinned;
    std::vector<BarItem> contextual;
    std::optional<Takeover> takeover;
    long long heldTakeovers = 0;                 // takeovers waiting behind the current one
    std::optional<Takeover> heldTakeover;        // the first one being held

    // The one shared empty bar: nothing shown, Claude not active.
    static const BarModel& empty();

    static std::optional<BarModel> decode(const JSONValue& value);
    static std::optional<BarModel> decode(std::string_view jsonText);
    std::string json() const;
    JSONValue toValue() const;

    bool operator==(const BarModel&) const = default;
};

}  // namespace tarvish
