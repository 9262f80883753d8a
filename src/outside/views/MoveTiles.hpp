#pragma once
// MoveTiles are the five pictures of the move-in invite, each 150 × 104 points, built from the
// application's own views fed with fixed samples: the chat overlay ("Bubbles"), four small
// session panes ("Show all"), a group chat with a guest's answer ("Add agents to chat"), a sent
// message over the dictation pill ("Speak") and terminal lines with a locked selection ("Hover to
// grab"). tile() frames a picture with its title and subtitle. The pictures take no clicks and no
// hovering; drawing them touches no chat's room. Built anew each time; main thread.
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <string>

namespace tarvish::MoveTiles {

inline constexpr int pictureWidth = 150;
inline constexpr int pictureHeight = 104;
inline constexpr int tileWidth = 170;

// The view laid out `width` points wide at its full height, scaled by `scale` about its top-left
// corner into the picture's frame, cut off outside it, taking no input, drawn as a still picture.
Gtk::Widget* small(Gtk::Widget* view, int width, double scale);

Gtk::Widget* bubbles();
Gtk::Widget* showAll();
Gtk::Widget* guests();
Gtk::Widget* speak();
Gtk::Widget* grab();

// The tile card: the picture over its title and subtitle (which wraps, never cut short).
Gtk::Widget* tile(const std::string& title, const std::string& subtitle, Gtk::Widget* picture);

// A left-aligned label of the invite's style sheet.
Gtk::Label* label(const std::string& text, const char* cssClass);

// The style sheet of the invite and its tiles.
void installStyle();

}  // namespace tarvish::MoveTiles
