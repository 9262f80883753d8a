#include "chat/ChatModel.hpp"

#include <glib.h>

namespace tarvish {

void ChatModel::addProvisional(const std::string& text) {
    char* uuid = g_uuid_string_random();
    ChatItem item{std::string("pending-") + uuid, ChatItem::You{text}, std::chrono::system_clock::now()};
    g_free(uuid);
    auto next = items.get();
    next.push_back(std::move(item));
    items.set(std::move(next));
}

}  // namespace tarvish
