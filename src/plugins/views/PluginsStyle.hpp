#pragma once
// PluginsStyle is the look of the Claude Code plugins window: the header, the card grid, the
// cards and their controls (letter tile, tags, switch, small pills), the search and source
// fields, the marketplace rows and the status line. One style sheet, installed once per display
// together with the bar kit's (the window reuses its pills and symbols). Main thread.
#include <string>

namespace tarvish::PluginsStyle {

// The style sheet text (also read by tests).
std::string css();

// Installs it (and the bar kit's) for the default display; once.
void install();

}  // namespace tarvish::PluginsStyle
