#pragma once
// What the room reaches of the application through a session: the context the session was
// handed (the table of open sessions and the core script). A session handed none (pictures,
// some tests) writes its prompts with the application's own core script (appEngine) and is
// listed nowhere. Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/CoreEngine.hpp"

namespace tarvish {

class Session;

namespace RoomSession {

// The core script of the session's application; the application's own one without a session
// or its context.
CoreEngine& engine(const Session* session);
// A core-script answer through that engine; "" when the script gives none.
std::string script(const Session* session, std::string_view name, const std::vector<CoreEngine::Arg>& args);
// The session as its application still lists it (by its id); null once the tab closed, the
// application went, or the session was handed no context.
std::shared_ptr<Session> listed(const Session& session);
// Queues the text for Claude in the session while its application still lists it (a closed
// tab would never take its queue).
void queueForClaude(const Session& session, const std::string& text);

}  // namespace RoomSession

}  // namespace tarvish
