/*
 * Filters the remembered project folders and prepares their text and column count for display. The
 * filter takes its two tests as functions; the overload for KnownProjects supplies the file
 * system's.
 */
#include "windows/ProjectsList.hpp"

#include <algorithm>
#include <filesystem>

#include "core/KnownProjects.hpp"

namespace tarvish::ProjectsList {

std::vector<std::string> shown(const std::vector<std::string>& projects, const Test& mayLook, const Test& exists) {
    std::vector<std::string> out;
    for (const auto& path : projects)
        if (!mayLook(path) || exists(path)) out.push_back(path);
    return out;
}

std::vector<std::string> shown(const KnownProjects& known, const Test& mayLook) {
    // The error_code form doesn't throw on a file system error; such a folder counts as missing.
    return shown(known.list(), mayLook, [](const std::string& p) {
        std::error_code ec;
        return std::filesystem::exists(p, ec);
    });
}

std::string title(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    return slash == std::string::npos || p.size() == 1 ? p : p.substr(slash + 1);
}

std::string shortPath(const std::string& path, const std::string& home) {
    // An empty home would match at every position without advancing, and the loop would never end.
    if (home.empty()) return path;
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = path.find(home, at)) != std::string::npos; at = found + home.size())
        out += path.substr(at, found - at) + "~";
    return out + path.substr(at);
}

int columns(double width) {
    // The last card has no gap after it, so one gap is added to the width: 700 gives 716 / 236, so
    // 3 columns, which take 692.
    const int fit = static_cast<int>((width + cardGap) / (cardMinimum + cardGap));
    return std::max(fit, 1);
}

}  // namespace tarvish::ProjectsList
