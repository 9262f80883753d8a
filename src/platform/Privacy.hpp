#pragma once
// Privacy decides which paths the application may look into on its own initiative: only paths
// inside the project folder of an open session, and in a guarded place (the user's desktop,
// documents, downloads, pictures, videos and music folders, cloud-sync folders, removable media)
// only when the path also lies inside the project of a tab opened in the application itself.
//
// Paths are compared after resolving symbolic links, so that a link inside a project cannot
// reach a guarded folder or anything outside the project. Pure functions over a Places value
// computed once per process; any thread.
#include <string>
#include <vector>

namespace tarvish::Privacy {

// The guarded places of one user.
struct Places {
    std::string home;
    std::vector<std::string> folders;  // guarded folders, as written and with links resolved
    std::vector<std::string> roots;    // everything below these is guarded (removable media)

    // The places for a home folder and the user's special folders (desktop, documents, ...);
    // a special folder that is the home folder itself (a switched-off XDG folder) is skipped.
    static Places forHome(const std::string& home, const std::vector<std::string>& userDirs);
};

// This user's places: the XDG user folders as GLib reads them from user-dirs.dirs (what
// xdg-user-dir reports), their usual English names, cloud-sync folders, GVFS mounts and
// /media, /run/media and /mnt. Computed on first use.
const Places& places();

// "~" expanded, "." and ".." resolved by text, doubled and trailing "/" removed.
std::string standardize(const std::string& path);
// The absolute path with every symbolic link resolved: the whole path when it exists, else its
// longest existing ancestor with the rest appended. A relative path is only standardised.
std::string resolve(const std::string& path);
// P lies inside F when P equals F or begins with F + "/".
bool inside(const std::string& path, const std::string& folder);
// Where a write into a folder really lands: the path with its links resolved, when that lies
// inside the folder (its links resolved too) and is not the folder itself; else empty. Keeps a
// linked sub-folder (a project's .tarvish or .claude pointing elsewhere) from taking the write out.
std::string confined(const std::string& path, const std::string& folder);

// What a change to a project's Claude Code settings says when they lead out of the project.
inline constexpr const char* outOfProjectSettings = "Tarvish only changes Claude Code's settings inside the project.";
// Where a change to the project's Claude Code settings (.claude/settings.local.json) lands: the
// file with its links resolved, when it and the .claude folder lie inside the project; else
// empty. A .claude that is a link out of the project, or a link that leads nowhere, gives empty.
std::string claudeSettings(const std::string& project);

bool isGuarded(const std::string& path, const Places& where = places());
bool mayLook(const std::string& path, const std::vector<std::string>& sessionProjects,
             const std::vector<std::string>& openedProjects, const Places& where = places());

// A scratch folder that is never a project: below a "/.claude/worktrees/" folder, under /tmp,
// /var/tmp or the temporary folder ($TMPDIR).
bool isHelperFolder(const std::string& path);

}  // namespace tarvish::Privacy
