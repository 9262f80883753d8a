#pragma once
// DebugWindows carries out the debug commands that need a display (TARVISH_DEBUG=1 only; the
// socket handler gates them): "debug-render" draws the main root view alone or a freshly built
// main window into a PNG file, "debug-window-snapshot" draws the content of the first visible
// window with a given title, "debug-snapshot" draws the content of the window that shows the
// target session's terminal over the terminal's background colour, "debug-close" closes
// that window as its close button would, "debug-window" tells the main window's state and
// "debug-windows" lists the visible windows with their words and the widget with the keyboard. Pictures are drawn by PictureRenderer at its scale,
// right after the window's next paint (a picture shows what each widget last painted): the
// render command 1.5 s after the request, the snapshot commands at once, answering then.
//
// install() sets AppState::debugWindows; the GTK application calls it at start-up. The handler
// holds the state weakly. Picture files are written to the path the request names, as given;
// a file that cannot be written is not reported. Main thread.
namespace tarvish {

class AppState;

namespace DebugWindows {

// How long a drawing command waits for the views to lay out and draw before it draws them.
constexpr double settleSeconds = 1.5;

void install(AppState& app);

}  // namespace DebugWindows
}  // namespace tarvish
