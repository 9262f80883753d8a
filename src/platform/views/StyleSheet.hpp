#pragma once
// StyleSheet puts one of the application's style sheets on the default display, at the
// application's priority: the bar's, the main window's, the plugins window's, the guests'. Each
// is added once per process; a rule the style engine cannot read is logged as one line
// ("Tarvish <name> style: ..."). Main thread.
#include <functional>
#include <string>

namespace tarvish::StyleSheet {

struct Options {
    bool preferDark = false;   // the theme's dark variant for every widget the sheets do not name
    bool barIcons = false;     // the bar's icon folder (resources/icons) joins the icon theme
};

// Adds the sheet `css()` under `name` unless one of that name was added; false while there is
// no display yet (a later call adds it).
bool install(const std::string& name, const std::function<std::string()>& css, Options options = {});

// The bar's icon folder joins the default display's icon theme, once. Call it right after the
// display opens: GTK reads the themes' indexes in a thread of its own when the theme is made,
// and a folder joining after that read throws it away, so the first icon would read them again
// on the main thread.
void joinIconFolder();

}  // namespace tarvish::StyleSheet
