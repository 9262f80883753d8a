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

// Whether the messages' JSON could be longer than `limit`: a bound from their texts (a byte
// escapes to at most six), so that an ordinary chat is not encoded only to be measured.
bool mayExceed(const JSONValue::Array& messages, std::size_t limit) {
    constexpr std::size_t perMember = 8, escaped = 6;
    std::size_t bound = 2;
    for (const auto& m : messages) {
        const auto* members = m.objectItems();
        if (!members) return true;
        bound += 3;
        for (const auto& [key, value] : *members) {
            auto text = value.string();
            if (!text && !value.boolean()) return true;  // numbers and nesting: measure exactly
            bound += perMember + escaped * (key.size() + (text ? text->size() : 5));
        }
        if (bound > limit) return true;
    }
    return false;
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
    if (roundChats_)
        if (auto read = roundChats_->find(session); read != roundChats_->end()) return read->second;
    JSONValue::Array chat = parts_.messages->chat(session);
    outbox().bind(chat, session, parts_.messages->projectOf(session).value_or(""), PhoneOutbox::clock());
    keepLast(chat, chatWindow);
    if (roundChats_) (*roundChats_)[session] = chat;
    return chat;
}

PhoneLink::SentChat PhoneLink::chatToSend(const std::string& session, int limit) {
    if (roundChats_)
        if (auto made = roundSends_.find({session, limit}); made != roundSends_.end()) return made->second;
    JSONValue::Array chat = chatOf(session);
    keepLast(chat, static_cast<std::size_t>(std::max(limit, 0)));
    if (chat.size() >= fewestCut && mayExceed(chat, chatBytes)) {
        std::size_t bytes = JSONValue(chat).json().size();
        while (bytes > chatBytes && chat.size() >= fewestCut) {
            chat.erase(chat.begin(), chat.begin() + static_cast<std::ptrdiff_t>(chat.size() / 3));
            bytes = JSONValue(chat).json().size();
        }
    }
    SentChat out{std::move(chat), {}};
    out.keys = PhoneChatDelta::keys(out.messages);
    if (roundChats_) roundSends_[{session, limit}] = out;
    return out;
}

void PhoneLink::Client::pushChat(const std::string& session, bool full) {
    auto [chat, keys] = link.chatToSend(session, limit);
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
