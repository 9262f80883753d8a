// The phone's chat: a session's chat as a phone is sent it, and what of it goes out when it
// changes.
#include <algorithm>
#include <unordered_map>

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
            const auto* text = value.stringItem();
            if (!text && !value.boolean()) return true;  // numbers and nesting: measure exactly
            bound += perMember + escaped * (key.size() + (text ? text->size() : 5));
        }
        if (bound > limit) return true;
    }
    return false;
}

// The same messages in the same order: the same shared message, or an equal one.
bool sameMessages(const JSONValue::Array& a, const JSONValue::Array& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto* shared = a[i].objectItems();
        if (!(shared && shared == b[i].objectItems()) && !(a[i] == b[i])) return false;
    }
    return true;
}

JSONValue chatMessage(const std::string& session, JSONValue::Array messages, bool append) {
    return JSONValue::object({{"t", JSONValue("chat")},
                              {"session", JSONValue(session)},
                              {"messages", JSONValue(std::move(messages))},
                              {"append", JSONValue(append)}});
}

}  // namespace

JSONValue::Array PhoneLink::readChat(const std::string& session) {
    if (!parts_.messages) return {};
    JSONValue::Array chat = parts_.messages->chat(session);
    outbox().bind(chat, session, parts_.messages->projectOf(session).value_or(""), PhoneOutbox::clock());
    keepLast(chat, chatWindow);
    return chat;
}

const JSONValue::Array& PhoneLink::roundChat(const std::string& session) {
    auto read = roundChats_->find(session);
    if (read == roundChats_->end()) read = roundChats_->emplace(session, readChat(session)).first;
    return read->second;
}

JSONValue::Array PhoneLink::chatOf(const std::string& session) {
    return roundChats_ ? roundChat(session) : readChat(session);
}

std::shared_ptr<const PhoneLink::SentChat> PhoneLink::chatToSend(const std::string& session, int limit) {
    if (roundChats_)
        if (auto made = roundSends_.find({session, limit}); made != roundSends_.end()) return made->second;
    std::optional<JSONValue::Array> own;
    const JSONValue::Array& whole = roundChats_ ? roundChat(session) : own.emplace(readChat(session));
    MadeChat& memo = made_[{session, limit}];
    memo.used = true;
    if (memo.sent && sameMessages(memo.from, whole)) {
        if (roundChats_) roundSends_[{session, limit}] = memo.sent;
        return memo.sent;
    }
    memo.from = whole;
    const std::size_t kept = std::min(whole.size(), static_cast<std::size_t>(std::max(limit, 0)));
    JSONValue::Array chat(whole.end() - static_cast<std::ptrdiff_t>(kept), whole.end());
    if (chat.size() >= fewestCut && mayExceed(chat, chatBytes)) {
        std::size_t bytes = JSONValue(chat).json().size();
        while (bytes > chatBytes && chat.size() >= fewestCut) {
            chat.erase(chat.begin(), chat.begin() + static_cast<std::ptrdiff_t>(chat.size() / 3));
            bytes = JSONValue(chat).json().size();
        }
    }
    // A message the last cut held (the same shared message) keeps its key: most of a chat that
    // grew by one message is counted once.
    std::unordered_map<const void*, const std::string*> counted;
    if (memo.sent)
        for (std::size_t i = 0; i < memo.sent->messages.size(); ++i)
            if (const auto* shared = memo.sent->messages[i].objectItems()) counted[shared] = &memo.sent->keys[i];
    auto out = std::make_shared<SentChat>();
    out->keys.reserve(chat.size());
    for (const auto& m : chat) {
        auto found = m.objectItems() ? counted.find(m.objectItems()) : counted.end();
        out->keys.push_back(found != counted.end() ? *found->second : PhoneChatDelta::key(m));
    }
    out->messages = std::move(chat);
    memo.sent = out;
    if (roundChats_) roundSends_[{session, limit}] = out;
    return out;
}

void PhoneLink::forgetUnusedChats() {
    std::erase_if(made_, [](const auto& entry) { return !entry.second.used; });
    for (auto& [key, memo] : made_) memo.used = false;
}

void PhoneLink::Client::pushChat(const std::string& session, bool full) {
    const auto made = link.chatToSend(session, limit);
    const auto& [chat, keys] = *made;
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
    if (!sent) send(chatMessage(session, chat, false));
    // Moves on also when nothing could be sealed: the next change is told against this list.
    sentChat = keys;
}

}  // namespace tarvish
