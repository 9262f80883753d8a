#include "outside/MoveInvite.hpp"

#include "platform/Trace.hpp"

namespace tarvish::MoveInvite {

void onSlash(const std::string& sessionId) {
    trace("move invite: /tarvish session=" + sessionId.substr(0, 8) + " (no invite yet)");
}

}  // namespace tarvish::MoveInvite
