#pragma once
// The tab-strip pictures of --render-hover: "toprow", the main window's tab strip twice
// (windowed and full screen), and "addchat", the strip with its add-to-chat list open over the
// terminal's dark background. One sample session, "shop-api", is registered in the one
// application state in picture mode (no shell is started), so the real strip and list draw it.
// Main thread.
#include <string>

namespace Gtk {
class Widget;
}

namespace tarvish {
struct WindowContext;
}

namespace tarvish::StripPictures {

constexpr int stripWidth = 1100;
constexpr int margin = 18;

// Whether the name is one of the strip pictures.
bool draws(const std::string& name);
// The picture's view; null for another name or without a display.
Gtk::Widget* view(WindowContext& windows, const std::string& name);
// Draws the picture into a PNG at `path`; true when it was written.
bool render(WindowContext& windows, const std::string& name, const std::string& path);

}  // namespace tarvish::StripPictures
