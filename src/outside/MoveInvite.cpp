#include "outside/MoveInvite.hpp"

#include "app/AppState.hpp"

namespace tarvish::MoveInvite {

void onSlash(const std::string& sessionId) {
    AppState::trace("move invite: /tarvish session=" + sessionId.substr(0, 8) + " (no invite yet)");
}

}  // namespace tarvish::MoveInvite
