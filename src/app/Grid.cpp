// Grid membership over windows/GridPicks, with the selection it asks for.
#include "app/AppState.hpp"
#include "sessions/Session.hpp"
#include "windows/GridPicks.hpp"

namespace tarvish {

std::vector<std::string> AppState::gridMembers(const std::vector<std::string>& tabs) const {
    return gridPicks_->members(tabs, recentTabs.get());
}

void AppState::toggleInGrid(const std::string& id, const std::vector<std::string>& tabs) {
    gridPicks_->toggle(id, tabs, recentTabs.get(), activeId.get(), [this](const std::string& tab) {
        if (auto s = session(tab)) select(*s);
    });
}

}  // namespace tarvish
