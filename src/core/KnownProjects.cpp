/*
 * Keeps a list of folders, latest first, and mirrors it to the settings. remember() normalizes a
 * path, climbs to the enclosing repository where looking is allowed and puts the result in front.
 * seed() is a series of such calls, and store() is where their changes are published and saved.
 */
#include "core/KnownProjects.hpp"

#include <sys/stat.h>

#include "platform/Defaults.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Paths.hpp"
#include "platform/Privacy.hpp"
#include "platform/ProcessMode.hpp"

namespace tarvish {

namespace {

constexpr std::size_t maxProjects = 30;
constexpr const char* projectsKey = "tarvishProjects";
constexpr const char* seededKey = "tarvishProjectsSeeded";

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// "/a/b" gives "/a" and "/a" gives "/"; a path without a slash also gives "/", so the climb in
// remember() ends.
std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

KnownProjects::KnownProjects(std::function<bool(const std::string&)> mayLook) : mayLook_(std::move(mayLook)) {
    std::vector<std::string> remembered;
    if (auto stored = Defaults::shared().get(projectsKey))
        if (const auto* items = stored->arrayItems())
            for (const auto& item : *items)
                if (auto path = item.string(); path && !Privacy::isHelperFolder(*path)) remembered.push_back(*path);
    list_.set(std::move(remembered));
}

void KnownProjects::store(std::vector<std::string> list) {
    // When set() answers false the settings are left alone; in the pictures-only mode the list
    // changes in memory only.
    if (!list_.set(list)) return;
    if (ProcessMode::picturesOnly()) return;
    JSONValue::Array stored;
    for (const auto& p : list) stored.emplace_back(p);
    Defaults::shared().set(projectsKey, JSONValue(std::move(stored)));
}

void KnownProjects::remember(const std::string& path) {
    const std::string p = Privacy::standardize(path);
    const std::string home = Privacy::standardize(Paths::home());
    if (p.empty() || p == home || p == "/" || Privacy::isHelperFolder(p)) return;

    std::string root = p;
    // A guarded path skips the stat calls, so it is kept even if it no longer exists.
    if (mayLook_(p)) {
        if (!exists(p)) return;
        // The nearest folder holding .git, but never the home folder's own.
        for (std::string c = p; c != "/" && c != home; c = parentOf(c)) {
            if (exists(c + "/.git")) {
                root = c;
                break;
            }
        }
    }
    // The climb may have landed on a helper folder although p was not one.
    if (Privacy::isHelperFolder(root)) return;

    std::vector<std::string> next{root};
    for (const auto& known : list_.get())
        if (known != root && next.size() < maxProjects) next.push_back(known);
    store(std::move(next));
}

bool KnownProjects::seeded() const { return Defaults::shared().getBool(seededKey, false); }

void KnownProjects::seed(const std::vector<std::string>& fromHistory) {
    // Copied first, since remember() changes the list. With [a, b] known and history [x, y], the
    // calls go y, x, b, a and leave [a, b, x, y].
    auto before = list_.get();
    for (auto it = fromHistory.rbegin(); it != fromHistory.rend(); ++it) remember(*it);
    for (auto it = before.rbegin(); it != before.rend(); ++it) remember(*it);
    if (!ProcessMode::picturesOnly()) Defaults::shared().set(seededKey, true);
}

}  // namespace tarvish
