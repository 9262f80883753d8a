// The transcript of a session.
#include "app/AppState.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

std::optional<std::string> AppState::transcriptPath(const std::string& sessionId) const {
    auto s = session(sessionId);
    return s ? s->transcriptPath() : std::nullopt;
}

}  // namespace tarvish
