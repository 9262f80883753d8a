#pragma once
// HoverPicture draws the select overlay on a still terminal pane for --render-hover <png>
// [name]: 32 rows of sample Claude Code output drawn cell by cell in a window frame, and over
// them the overlay in the state the name asks for: the hover outline (any name not listed),
// the locked card with its handles and bar ("short", "line", "locked"), the selection widened
// with the end handle ("drag"), the ask panel at its key field or its question ("ask", "askq"),
// or a guest's answer card ("answer"). The block comes from the core script and everything is
// placed by the overlay's own geometry. The mode's other names are drawn by the chat
// (chat/views/GuestChatPictures) and the tab strip (windows/views/StripPictures). Main thread,
// picture mode.
#include <string>
#include <utility>
#include <vector>

#include "platform/ModeCall.hpp"

namespace Gtk {
class Widget;
}

namespace tarvish::HoverPicture {

const std::vector<std::string>& rows();
// The colour of a run of a row (hex text).
std::string colour(const std::string& row, const std::string& run);
// The runs of a row: (column, text), ASCII stretches together, every other character alone.
std::vector<std::pair<int, std::string>> runs(const std::string& row);

// The pane for a picture name; null when the display is missing.
Gtk::Widget* pane(const std::string& name);

ModeResult render(const ModeCall& call);

}  // namespace tarvish::HoverPicture
