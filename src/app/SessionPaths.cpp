// The state's use of the privacy rule over its open sessions (mayLook), and the transcript of a
// session.
#include "app/AppState.hpp"
#include "platform/Privacy.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

bool AppState::mayLook(const std::string& path) const {
    return Privacy::mayLook(path, sessionProjects(), openedProjects(), privacyPlaces);
}

std::optional<std::string> AppState::transcriptPath(const std::string& sessionId) const {
    auto s = session(sessionId);
    if (!s) return std::nullopt;
    if (s->followedTranscript) return s->followedTranscript;
    return s->hookTranscript;
}

}  // namespace tarvish
