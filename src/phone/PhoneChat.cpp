// The phone's chat: a session's chat as a phone is sent it, and what of it goes out when it
// changes.
#include <algorithm>

#include "phone/PhoneChatDelta.hpp"
#include "phone/PhoneLink.hpp"
#include "phone/PhoneOutbox.hpp"

namespace tarvish {

namespace {

// The newest messages a session's chat keeps.
constexpr std::size_t chatWindow = 200;
// A chat message of five or more messages is cut, oldest third at a time, until its messages'
// JSON is at most this long; four or fewer go as they are.
constexpr std::size_t chatBytes = 300000;
constexpr std::size_t fewestCut = 5;

void keepLast(JSONValue::Array& list, std::size_t n) {
    if (list.size() > n) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(n));
}

JSONValue chatMessage(const std::string& session, JSONValue::Array messages, bool append) {
    return JSONValue::object({{"t", JSONValue("chat")},
                              {"session", JSONValue(session)},
                              {"messages", JSONValue(std::move(messages))},
                              {"append", JSONValue(append)}});
}

}  // namespace

JSONValue::Array PhoneLink::chatOf(const std::string& session) {
    if (!parts_.messages) return {};
    JSONValue::Array chat = parts_.messages->chat(session);
    outbox().bind(chat, session, parts_.messages->projectOf(session).value_or(""), PhoneOutbox::clock());
    keepLast(chat, chatWindow);
    return chat;
}

void PhoneLink::Client::pushChat(const std::string& session, bool full) {
    JSONValue::Array chat = link.chatOf(session);
    keepLast(chat, static_cast<std::size_t>(std::max(limit, 0)));
    if (chat.size() >= fewestCut) {
        std::size_t bytes = JSONValue(chat).json().size();
        while (bytes > chatBytes && chat.size() >= fewestCut) {
            chat.erase(chat.begin(), chat.begin() + static_cast<std::ptrdiff_t>(chat.size() / 3));
            bytes = JSONValue(chat).json().size();
        }
    }
    std::vector<std::string> keys = PhoneChatDelta::keys(chat);
    bool sent = false;
    if (!full) {
        if (keys == sentChat) return;
        if (auto positions = PhoneChatDelta::toSend(sentChat, keys)) {
            JSONValue::Array changed;
            changed.reserve(positions->size());
            for (auto at : *positions) changed.push_back(chat[at]);
            send(chatMessage(session, std::move(changed), true));
            sent = true;
        }
    }
    if (!sent) send(chatMessage(session, std::move(chat), false));
    // Moves on also when nothing could be sealed: the next change is told against this list.
    sentChat = std::move(keys);
}

}  // namespace tarvish
