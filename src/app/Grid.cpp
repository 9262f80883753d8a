// Grid membership, forwarded to the window context (windows/WindowContext over GridPicks).
#include "app/AppState.hpp"
#include "windows/WindowContext.hpp"

namespace tarvish {

std::vector<std::string> AppState::gridMembers(const std::vector<std::string>& tabs) const {
    return windowContext_->gridMembers(tabs);
}

void AppState::toggleInGrid(const std::string& id, const std::vector<std::string>& tabs) {
    windowContext_->toggleInGrid(id, tabs);
}

}  // namespace tarvish
