// The transcript of a session.
#include "app/AppState.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

std::optional<std::string> AppState::transcriptPath(const std::string& sessionId) const {
    auto s = session(sessionId);
    if (!s) return std::nullopt;
    if (s->followedTranscript) return s->followedTranscript;
    return s->hookTranscript;
}

}  // namespace tarvish
