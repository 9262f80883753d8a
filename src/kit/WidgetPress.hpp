#pragma once
// WidgetPress lets the debug commands act on what a session shows on screen as a user would: a
// press on a visible card, sheet or bar widget by its label, and typing into a shown card field
// by its name (an input's name, "envName", "secret" or the sheet's "description"), so that the
// widgets' own bindings run. The views install both; without a display they are empty and the
// debug commands fall back to the bar controller. Main thread.
#include <functional>
#include <string>

namespace tarvish::WidgetPress {

// (session id, label) → a widget was pressed.
inline std::function<bool(const std::string&, const std::string&)> press;
// (session id, field name, text) → a shown field took the text.
inline std::function<bool(const std::string&, const std::string&, const std::string&)> fill;

}  // namespace tarvish::WidgetPress
