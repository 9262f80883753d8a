#pragma once
// Screenshot lets the user pick part of the screen and hands the picture to Claude Code. The
// capture goes through the desktop portal (the desktop's own screenshot dialog), else through
// gnome-screenshot's area selection; the picture is kept in <data folder>/screenshots as
// shot-<yyyyMMdd-HHmmss>.png (shot-<yyyyMMdd-HHmmss>-2.png and so on within one second). Stateless; main thread (the capture tool runs on Background).
#include <functional>
#include <optional>
#include <string>

#include "platform/TarvishError.hpp"

namespace tarvish {

class ActionHost;

namespace Screenshot {

// The longest the user may take to pick an area in gnome-screenshot.
inline constexpr double toolTimeoutSeconds = 600;

// The file the next capture is saved to.
std::string nextPath();

// Completes once on the main thread: the saved file, nothing when the user cancelled (or the
// tool saved nothing), or a sentence when this desktop has no way to take a screenshot.
void capture(std::function<void(Result<std::optional<std::string>>)> done);

// With Claude Code running in the session: the picture goes on the clipboard and Ctrl-V is
// typed, so Claude Code attaches it. Otherwise (or when that cannot be done) the file's path
// and a blank are pasted. The terminal gets the focus.
void attach(const std::string& path, ActionHost& host, bool claudeActive);

}  // namespace Screenshot
}  // namespace tarvish
