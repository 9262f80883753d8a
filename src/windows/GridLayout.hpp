#pragma once
// GridLayout decides which open tabs the all-sessions grid shows by default: the most recently
// used ones, in tab order. Pure functions; any thread.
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

// A session waits for the user while Claude's question shows on its bar, or while its bar's
// takeover is of kind "answer", "permission", "env" or "denied". Tabs and grid panes mark it
// with waitingColor.
bool isWaiting(const std::optional<std::string>& takeoverKind, bool asking);
inline constexpr const char* waitingColor = "#6E8BFF";

// The broken rules of the grid's layout as sentences (empty when all hold).
std::vector<std::string> selfCheck();

}  // namespace tarvish::GridLayout
