// Grid membership: which tabs the all-sessions grid shows. By default the most recently used;
// once the user picked panes by hand, those picks (for this run only).
#include <algorithm>
#include <set>

#include "app/AppState.hpp"
#include "sessions/Session.hpp"
#include "windows/GridLayout.hpp"

namespace tarvish {

namespace {
constexpr std::size_t gridLimit = 4;
}

std::vector<std::string> AppState::gridMembers(const std::vector<std::string>& tabs) const {
    if (const auto& picks = gridPicks.get()) {
        const std::set<std::string> picked(picks->begin(), picks->end());
        std::vector<std::string> members;
        for (const auto& id : tabs)
            if (picked.count(id)) members.push_back(id);
        if (!members.empty()) return members;
    }
    return GridLayout::members(tabs, recentTabs.get(), gridLimit);
}

void AppState::toggleInGrid(const std::string& id, const std::vector<std::string>& tabs) {
    std::vector<std::string> members = gridMembers(tabs);
    auto at = std::find(members.begin(), members.end(), id);
    if (at != members.end()) {
        if (members.size() < 2) return;  // the last pane is never removed
        members.erase(at);
        if (activeId.get() == std::optional<std::string>(id))
            if (auto s = session(members.front())) select(*s);
    } else {
        if (members.size() >= gridLimit) {
            // Drop the one used longest ago; one never activated counts as older than any.
            const auto& recent = recentTabs.get();
            auto age = [&](const std::string& m) {
                auto r = std::find(recent.begin(), recent.end(), m);
                return r == recent.end() ? recent.size() : static_cast<std::size_t>(r - recent.begin());
            };
            auto oldest = members.begin();
            for (auto m = members.begin(); m != members.end(); ++m)
                if (age(*m) > age(*oldest)) oldest = m;
            members.erase(oldest);
        }
        members.push_back(id);
        if (auto s = session(id)) select(*s);
    }
    const std::set<std::string> chosen(members.begin(), members.end());
    std::vector<std::string> picks;
    for (const auto& tab : tabs)
        if (chosen.count(tab)) picks.push_back(tab);
    gridPicks.set(std::move(picks));
}

}  // namespace tarvish
