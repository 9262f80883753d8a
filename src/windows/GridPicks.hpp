#pragma once
// GridPicks decides which tabs the all-sessions grid shows: by default the most recently used
// (at most `limit`); once the user picked panes by hand, those picks, for this run only.
//
// One instance, owned by the application state and handed out by reference; main thread only.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Published.hpp"

namespace tarvish {

class GridPicks {
public:
    static constexpr std::size_t limit = 4;

    // The tabs the grid shows, in tab order. recent: the tabs most recently activated first.
    std::vector<std::string> members(const std::vector<std::string>& tabs, const std::vector<std::string>& recent) const;
    // Takes the tab out of the grid (never the last pane) or puts it in (dropping the one used
    // longest ago when the grid is full), and keeps the result as the user's picks. select is
    // called with the tab to bring forward: the one put in, or the first left when the active
    // one was taken out.
    void toggle(const std::string& id, const std::vector<std::string>& tabs, const std::vector<std::string>& recent,
                const std::optional<std::string>& active, const std::function<void(const std::string&)>& select);

    // The user's picks; none until the first pick.
    Published<std::optional<std::vector<std::string>>>& value() { return picks_; }

private:
    Published<std::optional<std::vector<std::string>>> picks_;
};

}  // namespace tarvish
