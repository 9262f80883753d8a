/*
 * Combines the user's picks with the tabs open now. toggle() starts from what members() shows, not
 * from the stored picks, so the first toggle turns the default choice into picks, and closed tabs
 * fall out at the next one.
 */
#include "windows/GridPicks.hpp"

#include <algorithm>
#include <set>

#include "windows/GridLayout.hpp"

namespace tarvish {

std::vector<std::string> GridPicks::members(const std::vector<std::string>& tabs,
                                            const std::vector<std::string>& recent) const {
    if (const auto& picks = picks_.get()) {
        const std::set<std::string> picked(picks->begin(), picks->end());
        std::vector<std::string> members;
        for (const auto& id : tabs)
            if (picked.count(id)) members.push_back(id);
        // When every picked tab has been closed, the default choice takes over again instead of an
        // empty grid.
        if (!members.empty()) return members;
    }
    return GridLayout::members(tabs, recent, limit);
}

void GridPicks::toggle(const std::string& id, const std::vector<std::string>& tabs, const std::vector<std::string>& recent,
                       const std::optional<std::string>& active, const std::function<void(const std::string&)>& select) {
    std::vector<std::string> chosen = members(tabs, recent);
    auto at = std::find(chosen.begin(), chosen.end(), id);
    if (at != chosen.end()) {
        if (chosen.size() < 2) return;  // the last pane is never removed
        chosen.erase(at);
        if (active == std::optional<std::string>(id)) select(chosen.front());
    } else {
        if (chosen.size() >= limit) {
            // Drop the one used longest ago; one never activated counts as older than any.
            auto age = [&](const std::string& m) {
                auto r = std::find(recent.begin(), recent.end(), m);
                return r == recent.end() ? recent.size() : static_cast<std::size_t>(r - recent.begin());
            };
            auto oldest = chosen.begin();
            // The strict comparison keeps the first of equals: with recent c, a and panes a, b, c,
            // d the ages are 1, 2, 0, 2, so b goes.
            for (auto m = chosen.begin(); m != chosen.end(); ++m)
                if (age(*m) > age(*oldest)) oldest = m;
            chosen.erase(oldest);
        }
        chosen.push_back(id);
        select(id);
    }
    const std::set<std::string> kept(chosen.begin(), chosen.end());
    std::vector<std::string> picks;
    for (const auto& tab : tabs)
        if (kept.count(tab)) picks.push_back(tab);
    // select has already run by now, so during that call members() still answers from the earlier
    // picks.
    picks_.set(std::move(picks));
}

}  // namespace tarvish
