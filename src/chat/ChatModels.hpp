#pragma once
// ChatModels: the chat model of each open session, by session id, made when first asked for.
// The chat views, the windows and the socket's prompt road ask it for a session's chat. The
// application owns the one store and drops a session's model when it closes the session; a new
// session under an id that was used before gets a model of its own. A view that shows a chat
// shares its model, so the model outlives a drop until the view goes. Tests build a store of
// their own. Main thread only.
#include <map>
#include <memory>
#include <string>

namespace tarvish {

class ChatModel;
class Session;

class ChatModels {
public:
    ChatModels();
    ~ChatModels();
    ChatModels(const ChatModels&) = delete;
    ChatModels& operator=(const ChatModels&) = delete;

    // The session's chat, made on first use. The store holds it until the session is dropped
    // here (or the store goes); whoever keeps the pointer keeps the model alive as well.
    std::shared_ptr<ChatModel> of(const std::shared_ptr<Session>& session);
    // The store lets go of the session's chat.
    void drop(const std::string& sessionId);

private:
    struct Entry {
        std::weak_ptr<Session> session;  // the session the model was made for
        std::shared_ptr<ChatModel> model;
    };
    std::map<std::string, Entry> models_;
};

}  // namespace tarvish
