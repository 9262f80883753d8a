/*
 * Joins the grid's picks with the session table: both methods pass the table's current recent tabs
 * to GridPicks, and toggling also lends it a way to select a tab.
 */
#include "windows/WindowContext.hpp"

#include "sessions/Session.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/TabCommands.hpp"
#include "windows/GridPicks.hpp"

namespace tarvish {

std::vector<std::string> WindowContext::gridMembers(const std::vector<std::string>& tabs) const {
    return grid.members(tabs, table.recentTabs.get());
}

void WindowContext::toggleInGrid(const std::string& id, const std::vector<std::string>& tabs) {
    grid.toggle(id, tabs, table.recentTabs.get(), table.activeId.get(), [this](const std::string& tab) {
        // A tab whose session is gone is not selected.
        if (auto s = table.session(tab)) this->tabs.select(*s);
    });
}

}  // namespace tarvish
