#pragma once
// HoverLook: the select overlay's colours, also used by the chat's bubble grab, the key field
// and the move-in invite. Hexadecimal texts. Constants; any thread.

namespace tarvish::HoverLook {

inline constexpr const char* blue = "#6E8BFF";     // the ghost's fill and dashes; the locked outline
inline constexpr const char* strong = "#3E6BF5";   // the locked card's fill; the handle knobs
inline constexpr const char* panel = "#2F56D6";    // behind the bar on the locked card
inline constexpr const char* barFill = "#2A2A2E";  // the detached bar and the ask panel

}  // namespace tarvish::HoverLook
