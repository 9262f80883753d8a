#pragma once
// PluginsWindow opens the one Claude Code plugins window and owns its shared model, both made on
// first use and kept for the whole process: closing the window only hides it, and the next
// show() brings the same window back and reloads the files. The menu's "Claude Code Plugins"
// command calls show(). Main thread.
#include <memory>

#include "plugins/PluginsModel.hpp"

namespace Gtk {
class Window;
}

namespace tarvish::PluginsWindow {

// The shared model, made from the user's files on first use, on the Installed tab.
std::shared_ptr<PluginsModel> model();

// Opens the window, or brings it forward and reloads.
void show();

// The window once made (tests).
Gtk::Window* window();

}  // namespace tarvish::PluginsWindow
