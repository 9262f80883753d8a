#pragma once
// The still grid picture: the main window's tab strip over the all-sessions grid, each pane a
// sample Claude Code session drawn as fixed terminal text (StaticTerminal) with its real smart
// bar below. The samples are registered in the application's table (through the window context
// it is handed), in picture mode, so the real strip, grid and bar views draw them; no shell is
// started for them. Main thread.
#include <memory>
#include <string>

#include "platform/ModeCall.hpp"

namespace tarvish {
class Session;
struct WindowContext;
}  // namespace tarvish

namespace tarvish::GridPicture {

// Builds a sample session by hand, starting no shell: the id, the project folder `folderName`
// under the sample root (its name as the title), its terminal set up; taken into the table with
// its SessionUI. The still pictures build every sample session this way.
std::shared_ptr<Session> registerSession(WindowContext& windows, const std::string& id, const std::string& folderName);

// Draws `count` panes (see GridPicture::panes) into a PNG at `path`; true when it was written.
bool render(WindowContext& windows, int count, const std::string& path);

// The --render-grid mode: <png> [panes], three panes when no whole number follows the path.
ModeResult renderMode(WindowContext& windows, const ModeCall& call);

}  // namespace tarvish::GridPicture
