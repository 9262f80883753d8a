#pragma once
// The activity views' text and symbol look: labels at a size, weight and colour of their own
// (Pango attributes, so the many colours of the panel need no style class each), and symbols
// recoloured to a hex colour. Main thread.
#include <gtkmm/label.h>

#include <string>

namespace tarvish::ActivityLabels {

enum class Digits { proportional, fixed };

// A managed label: size in points, weight 400 regular to 700 bold, a hex colour.
Gtk::Label* make(const std::string& text, double size, int weight, const std::string& colour,
                 Digits digits = Digits::proportional, bool monospace = false);
// Sets the text and look of an existing label (a row renewed with a new snapshot).
void set(Gtk::Label& label, const std::string& text, double size, int weight, const std::string& colour,
         Digits digits = Digits::proportional, bool monospace = false);
// Wraps onto as many lines as it needs, never wider than its container.
void wrap(Gtk::Label& label);
// One line, shortened with an ellipsis at the end or in the middle.
void oneLine(Gtk::Label& label, bool middle = false);
// Draws a symbolic image (or a label's text) in the hex colour.
void tint(Gtk::Widget& widget, const std::string& colour);

}  // namespace tarvish::ActivityLabels
