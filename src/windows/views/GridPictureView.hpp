#pragma once
// The still grid picture: the main window's tab strip over the all-sessions grid, each pane a
// sample Claude Code session drawn as fixed terminal text (StaticTerminal) with its real smart
// bar below. The samples are registered in the one application state, in picture mode, so the
// real strip, grid and bar views draw them; no shell is started for them. Main thread.
#include <string>

#include "checks/ModeDispatcher.hpp"

namespace tarvish::GridPicture {

// Draws `count` panes (see GridPicture::panes) into a PNG at `path`; true when it was written.
bool render(int count, const std::string& path);

// The --render-grid mode: <png> [panes], three panes when no whole number follows the path.
ModeResult renderMode(const ModeCall& call);

}  // namespace tarvish::GridPicture
