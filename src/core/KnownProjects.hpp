#pragma once
// KnownProjects is the short list of project folders the user works in, newest first (at most
// 30), kept in the settings. A folder named inside a repository is remembered as the repository's
// root; the home folder, "/" and the program's own helper folders never are. Seeding it once
// from Claude Code's prompt history and opening a project are the owner's (they need the core
// script and the tabs).
//
// One instance, owned by the application state for the whole process and handed out by
// reference; main thread only.
#include <functional>
#include <string>
#include <vector>

#include "platform/Published.hpp"

namespace tarvish {

class KnownProjects {
public:
    // mayLook: the privacy rule (a folder it guards is remembered as named, never looked into).
    // The list starts as the settings remember it.
    explicit KnownProjects(std::function<bool(const std::string&)> mayLook);
    KnownProjects(const KnownProjects&) = delete;
    KnownProjects& operator=(const KnownProjects&) = delete;

    const std::vector<std::string>& list() const { return list_.get(); }
    Published<std::vector<std::string>>& value() { return list_; }

    // Puts the folder (or the repository holding it) first.
    void remember(const std::string& path);
    // Seeding from the history happened (once per user, remembered in the settings).
    bool seeded() const;
    // Remembers the history's folders (newest first) below the ones already known, once.
    void seed(const std::vector<std::string>& fromHistory);
    // Empties the list (tests).
    void forget() { store({}); }

private:
    void store(std::vector<std::string> list);

    std::function<bool(const std::string&)> mayLook_;
    Published<std::vector<std::string>> list_;
};

}  // namespace tarvish
