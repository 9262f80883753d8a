#pragma once
// ClaudeScreen: what Claude Code's screen shows around its input box, read from the terminal's
// visible rows (plain text, top first): the working line above the box ("✻ Working…") and the
// rows above it and under it that the chat covers while Claude works. Pure functions of the
// rows; any thread.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvish::ClaudeScreen {

// Claude Code's working line above its input box: its row and its word ("Working…").
struct WorkingLine {
    int row = 0;
    std::string word;
    bool operator==(const WorkingLine&) const = default;
};
std::optional<WorkingLine> workingLine(const std::vector<std::string>& rows);
// The rows the chat covers: (rows above the working line, rows of the band under it).
std::optional<std::pair<int, int>> coverRows(const std::vector<std::string>& rows);
// What the chat covers now: coverRows while Claude Code runs in the tab and shows its working
// line; none while it waits idle in its box, so the terminal stays in view.
std::optional<std::pair<int, int>> coveredNow(const std::vector<std::string>& rows, bool claudeActive);

}  // namespace tarvish::ClaudeScreen
