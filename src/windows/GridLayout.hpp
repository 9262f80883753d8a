#pragma once
// GridLayout holds the rules of the all-sessions grid: which open tabs it shows by default (the
// most recently used ones, in tab order), how many panes go in each row for a width, and when a
// pane waits for the user. Pure functions; any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvish::GridLayout {

// The open tabs among the first `limit` of this ranking: the recent ids that are open tabs (in
// recent order), then the open tabs missing from the recent list (in tab order). Returned in
// tab order.
std::vector<std::string> members(const std::vector<std::string>& tabs, const std::vector<std::string>& recent,
                                 std::size_t limit);

// Panes never get narrower than this many pixels; the gap around and between panes.
inline constexpr double minimumPaneWidth = 600;
inline constexpr double gap = 6;

// The row sizes (panes per row, top row first) for `count` panes in `width` pixels: up to three
// columns (two for four panes), fewer when a pane would get narrower than minimumPaneWidth.
std::vector<int> rows(int count, double width);

// The width each of `perRow` panes gets in a row `width` pixels wide.
inline double paneWidth(int perRow, double width) { return (width - (perRow + 1) * gap) / perRow; }

// A session waits for the user while Claude's question shows on its bar, or while its bar's
// takeover is of kind "answer", "permission", "env" or "denied". Tabs and grid panes mark it
// with waitingColor.
bool isWaiting(const std::optional<std::string>& takeoverKind, bool asking);
inline constexpr const char* waitingColor = "#6E8BFF";

// The broken rules of the grid as sentences (empty when all hold).
std::vector<std::string> selfCheck();

}  // namespace tarvish::GridLayout
