#include "platform/views/StyleSheet.hpp"

#include <gtkmm/cssprovider.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

#include <set>

#include "platform/Log.hpp"
#include "platform/Paths.hpp"

namespace tarvish::StyleSheet {

bool install(const std::string& name, const std::function<std::string()>& css, Options options) {
    static std::set<std::string> added;
    if (added.count(name)) return true;
    auto display = Gdk::Display::get_default();
    if (!display) return false;
    added.insert(name);
    // Setting the preference loads the whole theme again, even when it already held: only once.
    if (options.preferDark)
        if (auto settings = Gtk::Settings::get_default();
            settings && !settings->property_gtk_application_prefer_dark_theme().get_value())
            settings->property_gtk_application_prefer_dark_theme() = true;
    auto provider = Gtk::CssProvider::create();
    const std::string prefix = name.empty() ? "Tarvish style: " : "Tarvish " + name + " style: ";
    provider->signal_parsing_error().connect(
        [prefix](const Glib::RefPtr<const Gtk::CssSection>&, const Glib::Error& e) { systemLog(prefix + e.what()); });
    provider->load_from_data(css());
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    if (options.barIcons) joinIconFolder();
    return true;
}

void joinIconFolder() {
    auto display = Gdk::Display::get_default();
    if (!display) return;
    // Each change to the search path also has GTK restyle every window, and the path would
    // list the folder again: once per display.
    static const char* const joinedKey = "tarvish-icon-folder";
    if (display->get_data(joinedKey)) return;
    display->set_data(joinedKey, display->gobj());
    Gtk::IconTheme::get_for_display(display)->add_search_path(Paths::resources() + "/icons");
}

}  // namespace tarvish::StyleSheet
