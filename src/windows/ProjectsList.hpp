#pragma once
// ProjectsList decides which remembered project folders the projects menu and the "My
// Projects" screen offer: every remembered folder, in order, except one the application may
// look at (the privacy rule) that no longer exists. A folder the rule forbids is offered
// without being looked at. Pure over the injected tests; any thread.
#include <functional>
#include <string>
#include <vector>

namespace tarvish {

class KnownProjects;

namespace ProjectsList {

using Test = std::function<bool(const std::string& path)>;

// The remembered paths to offer, exactly as remembered and in order; `exists` is asked only for
// the paths that `mayLook` allows.
std::vector<std::string> shown(const std::vector<std::string>& projects, const Test& mayLook, const Test& exists);
// The same for the known projects and the file system.
std::vector<std::string> shown(const KnownProjects& known, const Test& mayLook);

// The folder's name: its last path component.
std::string title(const std::string& path);
// The path with every occurrence of the home folder's path written as "~".
std::string shortPath(const std::string& path, const std::string& home);

// The cards of the "My Projects" screen: as many columns as fit in `width` at cardMinimum each,
// cardGap apart; at least one.
inline constexpr double cardMinimum = 220;
inline constexpr double cardGap = 16;
int columns(double width);

}  // namespace ProjectsList
}  // namespace tarvish
