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

// The same shared message object.
bool sameObject(const JSONValue& a, const JSONValue& b) {
    const auto* shared = a.objectItems();
    return shared && shared == b.objectItems();
}

JSONValue chatMessage(const std::string& session, JSONValue::Array messages, bool append) {
    return JSONValue::object({{"t", JSONValue("chat")},
                              {"session", JSONValue(session)},
                              {"messages", JSONValue(std::move(messages))},
                              {"append", JSONValue(append)}});
}

}  // namespace

bool PhoneLink::ChatRead::same(const ChatRead& other) const {
    if (list == other.list && from == other.from) return true;
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i) {
        const auto* shared = (*this)[i].objectItems();
        if (!(shared && shared == other[i].objectItems()) && !((*this)[i] == other[i])) return false;
    }
    return true;
}

JSONValue::Array PhoneLink::ChatRead::newest(std::size_t n) const {
    const std::size_t kept = std::min(size(), n);
    if (kept == 0) return {};
    return JSONValue::Array(list->end() - static_cast<std::ptrdiff_t>(kept), list->end());
}

PhoneLink::ChatRead PhoneLink::readChat(const std::string& session) {
    if (!parts_.messages) return {};
    ChatRead read{parts_.messages->chat(session)};
    if (!read.list) return {};
    auto& box = outbox();
    const std::string project = parts_.messages->projectOf(session).value_or("");
    if (box.binds(session, project)) {
        // Lines that carry a typed message get its cid: a list of its own.
        JSONValue::Array marked = *read.list;
        box.bind(marked, session, project, PhoneOutbox::clock());
        read.list = std::make_shared<const JSONValue::Array>(std::move(marked));
    }
    read.from = read.list->size() > chatWindow ? read.list->size() - chatWindow : 0;
    return read;
}

const PhoneLink::ChatRead& PhoneLink::roundChat(const std::string& session) {
    auto read = roundChats_->find(session);
    if (read == roundChats_->end()) read = roundChats_->emplace(session, readChat(session)).first;
    return read->second;
}

JSONValue::Array PhoneLink::chatOf(const std::string& session) {
    return (roundChats_ ? roundChat(session) : readChat(session)).newest(chatWindow);
}

std::shared_ptr<const PhoneLink::SentChat> PhoneLink::chatToSend(const std::string& session, int limit) {
    if (roundChats_)
        if (auto made = roundSends_.find({session, limit}); made != roundSends_.end()) return made->second;
    std::optional<ChatRead> own;
    const ChatRead& whole = roundChats_ ? roundChat(session) : own.emplace(readChat(session));
    MadeChat& memo = made_[{session, limit}];
    memo.used = true;
    if (memo.sent && memo.from.same(whole)) {
        if (roundChats_) roundSends_[{session, limit}] = memo.sent;
        return memo.sent;
    }
    memo.from = whole;
    JSONValue::Array chat = whole.newest(static_cast<std::size_t>(std::max(limit, 0)));
    if (chat.size() >= fewestCut && mayExceed(chat, chatBytes)) {
        std::size_t bytes = JSONValue(chat).json().size();
        while (bytes > chatBytes && chat.size() >= fewestCut) {
            chat.erase(chat.begin(), chat.begin() + static_cast<std::ptrdiff_t>(chat.size() / 3));
            bytes = JSONValue(chat).json().size();
        }
    }
    // A message the last cut held (the same shared message) keeps its key: most of a chat that
    // grew is counted once. The cuts are lined up where the new one's first message stands in
    // the last one; a message out of line is counted again.
    const JSONValue::Array* before = memo.sent ? &memo.sent->messages : nullptr;
    std::size_t at = 0;
    if (before && !chat.empty())
        while (at < before->size() && !sameObject((*before)[at], chat.front())) ++at;
    auto keys = std::make_shared<std::vector<std::string>>();
    keys->reserve(chat.size());
    for (std::size_t i = 0; i < chat.size(); ++i, ++at)
        keys->push_back(before && at < before->size() && sameObject((*before)[at], chat[i]) ? (*memo.sent->keys)[at]
                                                                                         : PhoneChatDelta::key(chat[i]));
    auto out = std::make_shared<SentChat>();
    out->messages = std::move(chat);
    out->keys = std::move(keys);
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
    const auto& chat = made->messages;
    const auto& keys = made->keys;
    if (!full && (sentChat ? sentChat == keys || *sentChat == *keys : keys->empty())) {
        sentChat = keys;
        return;
    }
    // Phones that hold the same keys get the same message, written out and sealed once in the second.
    const std::pair<const void*, const void*> shape{keys.get(), full ? nullptr : sentChat.get()};
    RoundPush* shared = nullptr;
    if (link.roundChats_)
        if (auto found = link.roundPushes_.find(shape); found != link.roundPushes_.end()) shared = &found->second;
    if (!shared) {
        RoundPush push{full ? nullptr : sentChat, JSONValue(), std::string()};
        std::optional<std::vector<std::size_t>> positions;
        if (!full && sentChat) positions = PhoneChatDelta::toSend(*sentChat, *keys);
        if (positions) {
            JSONValue::Array changed;
            changed.reserve(positions->size());
            for (auto at : *positions) changed.push_back(chat[at]);
            push.message = chatMessage(session, std::move(changed), true);
        } else {
            push.message = chatMessage(session, chat, false);
        }
        push.json = push.message.json();
        if (!link.roundChats_) {
            send(push.message, push.json);
            sentChat = keys;
            return;
        }
        shared = &link.roundPushes_.emplace(shape, std::move(push)).first->second;
    }
    if (!shared->frame) shared->frame = link.sealJson(shared->json);
    sendSealed(shared->message, *shared->frame);
    // Moves on also when nothing could be sealed: the next change is told against this list.
    sentChat = keys;
}

}  // namespace tarvish
