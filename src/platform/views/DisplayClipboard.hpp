#pragma once
// Connects Clipboard to the clipboard of the default GDK display. Called once by the
// application after GTK started; false (and nothing installed, so every copy says there is no
// clipboard) when there is no display. Main thread.
namespace tarvish {

bool installDisplayClipboard();

}  // namespace tarvish
