#pragma once
// PluginsWindow opens the one Claude Code plugins window and owns its shared model, both made on
// first use and kept for the whole process: closing the window only hides it, and the next
// show() brings the same window back and reloads the files. The menu's "Claude Code Plugins"
// command calls show() with the application's table of sessions, whose running Claudes are told
// of a change. Main thread.
#include <memory>

#include "plugins/PluginsModel.hpp"

namespace Gtk {
class Window;
}

namespace tarvish {
class SessionTable;
}

namespace tarvish::PluginsWindow {

// The shared model, made from the user's files on first use, on the Installed tab, telling the
// running Claudes of `sessions` (the first call's are kept).
std::shared_ptr<PluginsModel> model(std::weak_ptr<SessionTable> sessions);

// Opens the window, or brings it forward and reloads.
void show(std::weak_ptr<SessionTable> sessions);

// The window once made (tests).
Gtk::Window* window();

}  // namespace tarvish::PluginsWindow
