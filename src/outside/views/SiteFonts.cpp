/*
 * Adds the bundled font files to fontconfig's current configuration and then tells Pango's default
 * font map, so that text laid out afterwards can use them. A flag kept for the process makes the
 * resources lookup happen once; registerFrom itself ignores that flag.
 */
#include "outside/views/SiteFonts.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>
#include <pango/pangocairo.h>

#include <filesystem>

#include "platform/Paths.hpp"

namespace tarvish::SiteFonts {

namespace {

constexpr const char* files[] = {"SchibstedGrotesk.ttf", "Inter.ttf"};
bool done = false;

}  // namespace

int registerFrom(const std::string& folder) {
    int added = 0;
    for (const char* name : files) {
        const std::filesystem::path file = std::filesystem::path(folder) / name;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) continue;
        if (FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(file.c_str()))) ++added;
    }
    // Pango caches what fontconfig offered when it was first asked: it is told of the new faces.
    if (added) {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
    }
    return added;
}

int registerFonts() {
    if (done) return 0;
    // Set before the work, so a first call that finds no files is not tried again.
    done = true;
    return registerFrom(Paths::resources() + "/fonts");
}

}  // namespace tarvish::SiteFonts
