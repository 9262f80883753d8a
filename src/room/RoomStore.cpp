#include "room/RoomStore.hpp"

#include <glib.h>

#include <algorithm>

#include "app/AppState.hpp"
#include "guests/Guest.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"

namespace tarvish {

RoomStore& RoomStore::shared() {
    static RoomStore store;
    return store;
}

RoomStore::~RoomStore() { *alive_ = false; }

std::vector<std::string> RoomStore::room(const std::string& chatKey) const {
    if (AppState::picture && picture) return *picture;
    auto found = byKey_.find(chatKey);
    return found == byKey_.end() ? std::vector<std::string>{} : found->second;
}

std::vector<RoomEvent> RoomStore::events(const std::string& chatKey) const {
    auto found = eventsByKey_.find(chatKey);
    return found == eventsByKey_.end() ? std::vector<RoomEvent>{} : found->second;
}

std::vector<std::string> RoomStore::canonical(const std::vector<std::string>& guests) {
    std::vector<std::string> out;
    for (const auto& who : guests) {
        const std::string p = Guest::provider(who);
        std::string name = p == "claude" ? who : p;
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
    }
    return out;
}

// A member of the same provider, and for Claude the same model.
bool RoomStore::holds(const std::string& chatKey, const std::string& who) const {
    const std::string p = Guest::provider(who);
    for (const auto& member : room(chatKey))
        if (Guest::provider(member) == p && (p != "claude" || member == who)) return true;
    return false;
}

void RoomStore::record(const std::string& chatKey, RoomEvent::Kind kind, const std::string& who) {
    RoomEvent event;
    event.kind = kind;
    event.who = canonical({who}).front();
    event.at = std::chrono::system_clock::now();
    char* uuid = g_uuid_string_random();
    event.id = uuid;
    g_free(uuid);
    auto& members = byKey_[chatKey];
    if (kind == RoomEvent::Kind::leave) std::erase(members, event.who);
    else members.push_back(event.who);
    auto& history = eventsByKey_[chatKey];
    history.push_back(event);
    trace(std::string("room ") + RoomEvent::name(kind) + " key=" + chatKey.substr(0, 8) + " who=" + event.who +
          " events=" + std::to_string(history.size()) + " room=" + Text::join(members, ","));
    std::weak_ptr<bool> alive = alive_;
    MainQueue::post([this, alive] {
        if (alive.lock()) changes.set(changes.get() + 1);
    });
}

void RoomStore::add(const std::string& chatKey, const std::string& who, bool welcome) {
    if (who.empty() || holds(chatKey, who)) return;
    record(chatKey, welcome ? RoomEvent::Kind::welcome : RoomEvent::Kind::join, who);
}

void RoomStore::leave(const std::string& chatKey, const std::string& who) {
    if (!holds(chatKey, who)) return;
    record(chatKey, RoomEvent::Kind::leave, who);
}

void RoomStore::startWriting(const std::string& chatKey, const std::string& who) {
    auto next = writing.get();
    ++next[chatKey][canonical({who}).front()];
    writing.set(std::move(next));
}

void RoomStore::stopWriting(const std::string& chatKey, const std::string& who) {
    auto next = writing.get();
    auto chat = next.find(chatKey);
    if (chat == next.end()) return;
    auto guest = chat->second.find(canonical({who}).front());
    if (guest == chat->second.end()) return;
    if (guest->second < 2) chat->second.erase(guest);
    else --guest->second;
    if (chat->second.empty()) next.erase(chat);
    writing.set(std::move(next));
}

bool RoomStore::isWriting(const std::string& chatKey, const std::string& who) const {
    if (AppState::picture && pictureWriting) return pictureWriting->count(who) > 0;
    auto chat = writing.get().find(chatKey);
    if (chat == writing.get().end()) return false;
    auto guest = chat->second.find(canonical({who}).front());
    return guest != chat->second.end() && guest->second > 0;
}

bool RoomStore::anyWriting(const std::string& chatKey) const {
    if (AppState::picture && pictureWriting) return !pictureWriting->empty();
    auto chat = writing.get().find(chatKey);
    return chat != writing.get().end() && !chat->second.empty();
}
// No room has a file yet.
void RoomStore::syncFromDisk(const std::string&) {}

void RoomStore::supersede(const std::string& sessionId) {
    ++rounds_[sessionId];
    waiting.erase(sessionId);
}

void RoomStore::tick(const std::string& chatKey) { ++turns_[chatKey]; }

std::vector<std::string> RoomStore::apply(const std::string&, const std::string&) { return {}; }

RoomStore::Round RoomStore::round(const std::string&, const std::string&) { return {}; }

std::optional<std::string> RoomStore::takeWaiting(const std::string& sessionId) {
    auto found = waiting.find(sessionId);
    if (found == waiting.end()) return std::nullopt;
    std::string prompt = found->second;
    waiting.erase(found);
    return prompt;
}

void RoomStore::launch(bool afterUpdate) {
    trace(afterUpdate ? "room launch: after an update, rooms kept" : "room launch: restart, guests left in 0 chat(s)");
}

bool RoomStore::check() { return false; }       // the room rules are not built yet
bool RoomStore::checkLaunch() { return false; }

}  // namespace tarvish
