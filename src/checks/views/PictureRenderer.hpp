#pragma once
// PictureRenderer draws a view into a PNG file for the picture modes, the debug commands and
// tests: the widget is shown alone in an undecorated window of the given size, given a few
// frames to lay out, then its snapshot is rendered at scale 2 by GSK's Cairo renderer (the same
// bytes whatever renderer the window uses), and saved. Main thread.
#include <gtkmm/widget.h>

#include <functional>
#include <string>

namespace tarvish::PictureRenderer {

constexpr int scale = 2;

// Draws `widget` (which must have no parent) at width × height into `path` and calls `done`
// with whether the file was written. The widget is released when done.
void renderAsync(Gtk::Widget* widget, int width, int height, const std::string& path,
                 std::function<void(bool)> done);

// The same, waiting on the main loop until it is finished (picture modes and tests only; the
// running application uses renderAsync).
bool render(Gtk::Widget* widget, int width, int height, const std::string& path);

// Draws what a widget that is already shown looks like now, at scale 2, into `path`.
bool snapshot(Gtk::Widget& widget, const std::string& path);

}  // namespace tarvish::PictureRenderer
