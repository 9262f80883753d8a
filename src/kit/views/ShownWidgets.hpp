#pragma once
// ShownWidgets keeps, per session, the widgets that show its bar, its card and its sheet, and
// answers WidgetPress for them: a press finds a mapped, sensitive button, toggle or check box
// whose label (or first label inside it) is the text asked for, or a button without a label
// whose tooltip is that text; a fill finds a shown card field by the name its view gave it.
// Widgets of the whole window (the tab strip's switches) are kept under everySession and
// answer for any session. Main thread.
#include <gtkmm/widget.h>

#include <string>

namespace tarvish::ShownWidgets {

inline constexpr const char* everySession = "*";

void add(const std::string& sessionId, Gtk::Widget& root);
void remove(Gtk::Widget& root);
// Names an editable widget for fills ("input:<name>", "envName", "secret", "description").
void nameField(Gtk::Widget& field, const std::string& name);

bool press(const std::string& sessionId, const std::string& label);
bool fill(const std::string& sessionId, const std::string& name, const std::string& text);

}  // namespace tarvish::ShownWidgets
