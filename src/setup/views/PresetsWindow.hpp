#pragma once
// PresetsWindow is the one "Tools & Presets" window: the tool list with a switch per tool, and
// the selected tool's buttons to relabel, remove, add to or restore. It draws a Presets, made
// with the window and kept with it: closing only hides the window, so the selected tool and a
// half-typed new button are there when it is shown again. Rows are updated in place as the
// overrides change (a rebuilt row would lose the cursor of the label being typed). Main thread.
namespace Gtk {
class Window;
}

namespace tarvish {

class ToolCatalog;

namespace PresetsWindow {

constexpr const char* title = "Tools & Presets";

// Shows the window (made on first use), or brings it forward.
void show(ToolCatalog& tools);
// The window once made (tests).
Gtk::Window* window();
// Takes the window down for good (the application's end, tests).
void destroy();

}  // namespace PresetsWindow
}  // namespace tarvish
