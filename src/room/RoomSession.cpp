/*
 * Reaches the core script and the session table through the context a session holds weakly,
 * locking it anew on each call. When that context is gone, script calls fall back to appEngine(),
 * while listing a session or queueing for it comes to nothing.
 */
#include "room/RoomSession.hpp"

#include "core/AppEngine.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionTable.hpp"

namespace tarvish::RoomSession {

CoreEngine& engine(const Session* session) {
    if (session)
        if (auto context = session->context.lock()) return context->engine;
    return appEngine();
}

std::string script(const Session* session, std::string_view name, const std::vector<CoreEngine::Arg>& args) {
    std::string text = engine(session).string(name, args);
    return text == "undefined" ? std::string() : text;
}

std::shared_ptr<Session> listed(const Session& session) {
    auto context = session.context.lock();
    return context ? context->table.session(session.id) : nullptr;
}

void queueForClaude(const Session& session, const std::string& text) {
    // Text for an unlisted session is dropped silently.
    if (auto open = listed(session)) open->queueForClaude(text);
}

}  // namespace tarvish::RoomSession
