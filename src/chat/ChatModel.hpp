#pragma once
// ChatModel is the chat of one session as the bubbles show it. This is the part the central
// state and the socket need: a message the user just sent shows at once. The chat work fills in
// following the transcript and merging guests' answers. Owned by the session's bar controller.
// Main thread.
#include <string>
#include <vector>

#include "chat/ChatItem.hpp"
#include "platform/Published.hpp"

namespace tarvish {

class ChatModel {
public:
    // Shows a just-sent message at once (id "pending-" + a new UUID) until the transcript has it.
    void addProvisional(const std::string& text);
    Published<std::vector<ChatItem>> items;
};

}  // namespace tarvish
