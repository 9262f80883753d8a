#include "bar/ArtifactSheet.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "app/AppState.hpp"
#include "app/Privacy.hpp"

namespace tarvish::ArtifactSheet {

bool isTemp(const std::string& path) {
    std::string p = Privacy::standardize(path);
    for (const char* prefix : {"/tmp/", "/private/tmp/", "/var/folders/", "/private/var/folders/"})
        if (p.rfind(prefix, 0) == 0) return true;
    return false;
}

bool shows(const std::string& path, const AppState& app) {
    static const char* kinds[] = {"html", "htm", "svg", "png", "jpg", "jpeg", "gif",
                                  "webp", "heic", "pdf", "mp4", "mov", "m4v"};
    std::string p = Privacy::standardize(path);
    auto dot = p.rfind('.');
    auto slash = p.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = p.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (std::none_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return ext == k; })) return false;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    return app.mayLook(p) || isTemp(p);
}

}  // namespace tarvish::ArtifactSheet
