#include "platform/Privacy.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/Paths.hpp"

namespace tarvish::Privacy {

namespace {

constexpr const char* defaultUserDirs[] = {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"};
constexpr const char* cloudFolders[] = {"Dropbox",   "OneDrive", "Google Drive", "GoogleDrive", "Nextcloud",
                                        "ownCloud",  "pCloudDrive", "MEGA",      "Box",         "Yandex.Disk",
                                        "Insync",    "SynologyDrive"};
constexpr const char* mediaRoots[] = {"/media", "/run/media", "/mnt"};

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return buffer;
    return {};
}

std::string expandHome(const std::string& path) {
    if (path == "~" || path.rfind("~/", 0) == 0) return Paths::home() + path.substr(1);
    return path;
}

void addFolder(std::vector<std::string>& folders, const std::string& folder) {
    if (folder.empty()) return;
    auto add = [&](const std::string& f) {
        if (f.empty() || f == "/") return;
        for (const auto& known : folders)
            if (known == f) return;
        folders.push_back(f);
    };
    add(standardize(folder));
    add(realPath(folder));
}

}  // namespace

Places Places::forHome(const std::string& home, const std::vector<std::string>& userDirs) {
    Places p;
    p.home = standardize(home);
    const std::string realHome = realPath(p.home);
    for (const auto& dir : userDirs) {
        std::string d = standardize(dir);
        // A switched-off XDG folder points at the home folder: guarding it would refuse every
        // project under home.
        if (d.empty() || d == p.home || d == "/" || (!realHome.empty() && realPath(d) == realHome)) continue;
        addFolder(p.folders, d);
    }
    for (const char* name : defaultUserDirs) addFolder(p.folders, p.home + "/" + name);
    for (const char* name : cloudFolders) addFolder(p.folders, p.home + "/" + name);
    for (const char* root : mediaRoots) {
        p.roots.push_back(root);
        if (auto r = realPath(root); !r.empty() && r != root) p.roots.push_back(r);
    }
    return p;
}

const Places& places() {
    static const Places computed = [] {
        std::vector<std::string> dirs;
        const GUserDirectory kinds[] = {G_USER_DIRECTORY_DESKTOP,  G_USER_DIRECTORY_DOCUMENTS, G_USER_DIRECTORY_DOWNLOAD,
                                        G_USER_DIRECTORY_PICTURES, G_USER_DIRECTORY_VIDEOS,    G_USER_DIRECTORY_MUSIC};
        for (auto kind : kinds)
            if (const char* d = g_get_user_special_dir(kind)) dirs.emplace_back(d);
        Places p = Places::forHome(Paths::home(), dirs);
        // GNOME's online accounts (Google Drive and the like) mount under GVFS.
        p.roots.push_back("/run/user/" + std::to_string(::getuid()) + "/gvfs");
        return p;
    }();
    return computed;
}

std::string standardize(const std::string& raw) {
    std::string path = expandHome(raw);
    if (path.empty()) return path;
    const bool absolute = path[0] == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;  // ".." above the root stays at the root
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += "/";
        out += parts[i];
    }
    if (out.empty() && !absolute) out = ".";
    return out;
}

std::string resolve(const std::string& raw) {
    std::string path = expandHome(raw);
    if (path.empty() || path[0] != '/') return standardize(path);
    // The kernel's reading first: "link/.." means the link target's parent, not the text's.
    if (auto whole = realPath(path); !whole.empty()) return whole;
    std::string standard = standardize(path);
    std::string existing = standard;
    std::string rest;
    while (existing != "/") {
        auto slash = existing.rfind('/');
        rest = existing.substr(slash) + rest;
        existing = slash == 0 ? "/" : existing.substr(0, slash);
        if (auto r = realPath(existing); !r.empty()) return (r == "/" ? "" : r) + rest;
    }
    return standard;
}

bool inside(const std::string& path, const std::string& folder) {
    if (path.empty() || folder.empty()) return false;
    if (path == folder) return true;
    if (folder == "/") return path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::string confined(const std::string& path, const std::string& folder) {
    const std::string real = resolve(path), root = resolve(folder);
    if (root.empty() || real == root || !inside(real, root)) return "";
    return real;
}

std::string claudeSettings(const std::string& project) {
    const std::string folder = project + "/.claude";
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) {
        // A link whose target does not exist resolves to its own path: it is refused by what it is.
        if (S_ISLNK(st.st_mode) && realPath(folder).empty()) return "";
        if (confined(folder, project).empty()) return "";
    }
    return confined(folder + "/settings.local.json", project);
}

namespace {

bool insideAny(const std::string& path, const std::vector<std::string>& folders) {
    for (const auto& f : folders)
        if (inside(path, resolve(f))) return true;
    return false;
}

bool guardedResolved(const std::string& p, const Places& where) {
    for (const auto& root : where.roots)
        if (p.size() > root.size() && inside(p, root)) return true;
    for (const auto& folder : where.folders)
        if (inside(p, folder)) return true;
    return false;
}

}  // namespace

bool isGuarded(const std::string& path, const Places& where) {
    std::string p = resolve(path);
    return !p.empty() && guardedResolved(p, where);
}

bool mayLook(const std::string& path, const std::vector<std::string>& sessionProjects,
             const std::vector<std::string>& openedProjects, const Places& where) {
    std::string p = resolve(path);
    if (p.empty() || p[0] != '/') return false;
    if (!insideAny(p, sessionProjects)) return false;
    if (!guardedResolved(p, where)) return true;
    return insideAny(p, openedProjects);
}

bool isHelperFolder(const std::string& path) {
    std::string p = resolve(path);
    if (p.find("/.claude/worktrees/") != std::string::npos) return true;
    for (const char* prefix : {"/tmp/", "/var/tmp/", "/private/tmp/", "/var/folders/", "/private/var/folders/"})
        if (p.rfind(prefix, 0) == 0) return true;
    static const std::string temporary = resolve(g_get_tmp_dir());
    return !temporary.empty() && temporary != "/" && p.rfind(temporary, 0) == 0;
}

}  // namespace tarvish::Privacy
