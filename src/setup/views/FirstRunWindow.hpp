#pragma once
// FirstRunWindow is the one first-run window ("Welcome to Tarvish"): made when it is shown,
// raised when it is shown again, gone when it closes. Its FirstRun lives with it. The opener
// gives the terminal setup to run at step 2, what "Open Tarvish" does with the chosen tools, and
// what closing the window any other way does. Main thread.
#include <functional>
#include <string>
#include <vector>

namespace Gtk {
class Window;
}

namespace tarvish {

class ToolCatalog;

namespace FirstRunWindow {

constexpr const char* title = "Welcome to Tarvish";

struct Opener {
    std::function<bool()> installTerminalSetup;
    std::function<void(std::vector<std::string> tools)> launch;  // the window closes first
    std::function<void()> dismissed;                              // closed without launching
};

// Shows the window, or raises the one that is open.
void show(ToolCatalog& catalog, Opener opener);
// Closes it without calling back; nothing when it is not open.
void close();
// The window while it is open (tests, the debug commands).
Gtk::Window* window();

}  // namespace FirstRunWindow
}  // namespace tarvish
