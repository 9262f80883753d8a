#pragma once
// BarViewModel turns what a bar knows (BarInput, and the answers of BarQueries) into what it
// shows (BarContent): which form the bar takes, which row in which mode, and every pill with
// its label, style, tooltip, enabled state and click. The GTK bar view only draws the result.
// Pure functions (apart from the questions asked through BarQueries); main thread, because the
// real queries call the core script.
//
// The functions are split by row over BarFrame.cpp (form, state key, brands, the row and the
// stacked card), DefaultPills.cpp (the idle row and the right slot), QuestionRows.cpp (Claude's
// question, takeovers), ToolRows.cpp (tool, action and proposal rows) and ListeningRow.cpp
// (dictation, the secret field).
#include <optional>
#include <string>
#include <vector>

#include "bar/BarInput.hpp"
#include "bar/BarPiece.hpp"
#include "core/Takeover.hpp"

namespace tarvish::BarViewModel {

// ----- The frame ---------------------------------------------------------------------------

// The whole bar.
BarContent build(const BarInput& in, BarQueries& q);
// One value per visible state: "tool-<id>", "action-<item id>", "idle-<takeover id>", "proposal", "batch".
std::string stateKey(const BarInput& in);
// The enabled tools that have presets, in the enabled order. Asks nothing without enabled tools.
std::vector<std::string> brandIds(const BarInput& in, BarQueries& q);
// The toast line.
BarPiece toast(const std::string& text, bool isError);
// The batch prompt: the bolt in a circle and "Turn these on?".
std::vector<BarPiece> batchPrompt();

// ----- The idle row and the right slot ------------------------------------------------------

std::vector<BarPiece> defaultPills(const BarInput& in, BarQueries& q);
std::vector<BarPiece> rightSlot(const BarInput& in, BarQueries& q);
// The activity pill: shown while a Claude is counted or a process was left running.
inline constexpr const char* activityHelp = "What your Claudes are doing, and what they started";
std::optional<BarPiece> activityPill(const BarInput& in);
// Shown only with a ready version or when an update is required.
std::optional<BarPiece> updateButton(const BarInput& in);
BarPiece speakButton();
BarPiece openInAppButton();

// ----- Questions and takeovers ---------------------------------------------------------------

BarPiece askRow(const BarInput& in);
BarPiece centredQuestion(const BarInput& in, const Takeover& takeover);
BarPiece bigQuestion(const std::string& text);
// A suggestion or preview with exactly one unpinned item that opens or shows something.
bool isOffer(const Takeover& takeover);
Mood moodOf(const std::string& actionType);
// The prompt of an "env" takeover's secret field.
std::string envPlaceholder(const Takeover& takeover);
BarPiece takeoverRow(const BarInput& in, const Takeover& takeover);
BarPiece takeoverButtons(const BarInput& in, const Takeover& takeover);
// The stacked card's children for a takeover.
std::vector<BarPiece> takeoverCard(const BarInput& in, const Takeover& takeover);

// ----- Tool, action and proposal rows -------------------------------------------------------

std::vector<BarPiece> toolRow(const BarInput& in, BarQueries& q, const std::string& toolId);
std::vector<BarPiece> actionRow(const BarInput& in, BarQueries& q, const BarInput::Action& action);
std::vector<BarPiece> proposalRow(const BarInput& in);
// The setup pill of a tool that needs setup: the core script's item for its first missing key,
// else "Set up in New Terminal"; none while the keyring has not answered yet.
std::optional<BarPiece> setupPill(const BarInput& in, BarQueries& q, const std::string& toolId, const std::string& hint);
// The command of a setup hint: the text before its first " (", or all of it.
std::string setupCommand(const std::string& hint);
// The stacked card's children for a tool and for an open action.
std::vector<BarPiece> toolCard(const BarInput& in, BarQueries& q, const std::string& toolId);
std::vector<BarPiece> actionCard(const BarInput& in, BarQueries& q, const BarInput::Action& action);

// ----- Dictation and the secret field -------------------------------------------------------

std::vector<BarPiece> listeningRow(const BarInput& in);
BarPiece secretField(const BarInput& in, const std::string& prompt);

}  // namespace tarvish::BarViewModel
