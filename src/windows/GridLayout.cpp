#include "windows/GridLayout.hpp"

#include <algorithm>
#include <set>

namespace tarvish::GridLayout {

std::vector<std::string> members(const std::vector<std::string>& tabs, const std::vector<std::string>& recent,
                                 std::size_t limit) {
    const std::set<std::string> open(tabs.begin(), tabs.end());
    std::vector<std::string> ranking;
    std::set<std::string> ranked;
    for (const auto& id : recent)
        if (open.count(id) && ranked.insert(id).second) ranking.push_back(id);
    for (const auto& id : tabs)
        if (ranked.insert(id).second) ranking.push_back(id);
    if (ranking.size() > limit) ranking.resize(limit);
    const std::set<std::string> chosen(ranking.begin(), ranking.end());
    std::vector<std::string> out;
    std::set<std::string> taken;
    for (const auto& id : tabs)
        if (chosen.count(id) && taken.insert(id).second) out.push_back(id);
    return out;
}

bool isWaiting(const std::optional<std::string>& takeoverKind, bool asking) {
    if (asking) return true;
    if (!takeoverKind) return false;
    const auto& k = *takeoverKind;
    return k == "answer" || k == "permission" || k == "env" || k == "denied";
}

std::vector<std::string> selfCheck() {
    std::vector<std::string> broken;
    if (members({"a", "b", "c", "d", "e", "f"}, {"f", "b", "e", "a"}, 4) != std::vector<std::string>{"a", "b", "e", "f"})
        broken.push_back("The grid must show the four most recently used tabs, in tab order.");
    if (members({"a", "b", "c"}, {"zz"}, 4) != std::vector<std::string>{"a", "b", "c"})
        broken.push_back("Tabs never used must fill the grid in tab order.");
    if (!members({}, {"a"}, 4).empty()) broken.push_back("A closed tab must never be in the grid.");
    return broken;
}

}  // namespace tarvish::GridLayout
