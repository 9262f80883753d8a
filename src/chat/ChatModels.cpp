#include "chat/ChatModels.hpp"

#include <cassert>

#include "chat/ChatModel.hpp"
#include "sessions/Session.hpp"

namespace tarvish {

ChatModels::ChatModels() = default;
ChatModels::~ChatModels() = default;

std::shared_ptr<ChatModel> ChatModels::of(const std::shared_ptr<Session>& session) {
    assert(session);  // callers look the session up first
    Entry& entry = models_[session->id];
    // A model made for an earlier session under the same id is not this session's chat.
    if (!entry.model || entry.session.lock() != session) {
        entry.model.reset();
        entry.session = session;
        entry.model = std::make_shared<ChatModel>(session);
    }
    return entry.model;
}

void ChatModels::drop(const std::string& sessionId) { models_.erase(sessionId); }

}  // namespace tarvish
