#pragma once
// Connects Clipboard to the clipboard of the default GDK display. Called once by the
// application after GTK started. Main thread.
namespace tarvish {

void installDisplayClipboard();

}  // namespace tarvish
