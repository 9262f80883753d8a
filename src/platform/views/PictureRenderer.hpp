#pragma once
// PictureRenderer draws a view into a PNG file for the picture modes, the debug commands and
// tests: the widget is shown alone in an undecorated window of the given size, given a few
// frames to lay out, then its snapshot is rendered at scale 2 by GSK's Cairo renderer (the same
// bytes whatever renderer the window uses), and saved. Main thread.
#include <gdkmm/rgba.h>
#include <gdkmm/texture.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>
#include <optional>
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

// The same at `width`, as tall as the widget needs there (measured in a window of its own).
bool renderFitted(Gtk::Widget* widget, int width, const std::string& path);

// Runs `fn` once, right after the next paint of the widget's window: a widget's drawing is kept
// only until something asks for a new one, so a picture of a shown widget is taken then, when
// every drawing is fresh. Nothing runs while the widget is not realized.
void afterPaint(Gtk::Widget& widget, std::function<void()> fn);

// Draws what a widget that is already shown looks like now, at scale 2, into `path`.
bool snapshot(Gtk::Widget& widget, const std::string& path);

// What a widget that is already shown looks like now, at scale 2, over `background` when one
// is given; none when the widget has no size or nothing could be drawn.
Glib::RefPtr<Gdk::Texture> picture(Gtk::Widget& widget, const std::optional<Gdk::RGBA>& background = std::nullopt);

// What a shown window looks like now as a whole, at scale 2: its whole surface (its frame,
// title bar included), with the window's widgets where they lie in it.
Glib::RefPtr<Gdk::Texture> windowPicture(Gtk::Window& window);

}  // namespace tarvish::PictureRenderer
