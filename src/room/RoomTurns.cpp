// The room on each prompt: the user's messages counted per chat, the joins and leaves a prompt
// asks for, who takes a turn after Claude, the round waiting for Claude's Stop, and the offers
// to leave (a guest may end an answer with a line "LEAVE?" some messages after it was first
// asked, not again within 10 messages, and never within 10 messages after the user asked it
// to stay).
#include <algorithm>

#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "room/AskedStore.hpp"
#include "room/RoomStore.hpp"

namespace tarvish {

namespace {

constexpr size_t doneKept = 50;
constexpr int stayMessages = 10;
// Far enough back to read as a long silence: at turn 3, a guest without a recorded offer gives the
// script 3 - (-1000) = 1003 messages since the last one.
constexpr int neverOffered = -1000;

// Looks up without inserting, which operator[] would do; the fallback covers an unknown chat as
// well as an unknown name.
int entry(const std::map<std::string, std::map<std::string, int>>& table, const std::string& key,
          const std::string& name, int fallback) {
    auto chat = table.find(key);
    if (chat == table.end()) return fallback;
    auto found = chat->second.find(name);
    return found == chat->second.end() ? fallback : found->second;
}

}  // namespace

bool RoomStore::canAnswer(const std::string& guest) {
    const std::string provider = Guest::provider(guest);
    return provider == "claude" || GuestKeys::has(provider);
}

void RoomStore::tick(const std::string& chatKey) { ++turns_[chatKey]; }

int RoomStore::turns(const std::string& chatKey) const {
    auto found = turns_.find(chatKey);
    return found == turns_.end() ? 0 : found->second;
}

std::vector<std::string> RoomStore::apply(const std::string& chatKey, const std::string& prompt) {
    auto answer = JSONValue::parse(script("roomChange", {prompt}));
    if (!answer) return {};
    std::vector<std::string> joins;
    // Joins are limited to guests that can answer, while leaves pass unfiltered, so a guest whose
    // provider no longer has a key can still be sent out.
    for (const auto& j : JSONValue::texts((*answer)["join"]))
        if (canAnswer(j)) joins.push_back(j);
    const auto leaves = JSONValue::texts((*answer)["leave"]);
    const auto current = room(chatKey);
    JSONValue changes = JSONValue::object({{"join", textArray(joins)}, {"leave", textArray(leaves)}});
    const auto next = canonical(JSONValue::texts(JSONValue::parse(script("roomApply", {textArray(current).json(), changes.json()}))));
    // The events come from comparing the two lists, not from the request itself. Going from x, y
    // to y, z records a join of z and then a leave of x; a mere change of order records nothing.
    if (next != current) {
        for (const auto& m : next)
            if (std::find(current.begin(), current.end(), m) == current.end()) record(chatKey, "join", m);
        for (const auto& m : current)
            if (std::find(next.begin(), next.end(), m) == next.end()) record(chatKey, "leave", m);
    }
    return leaves;
}

RoomStore::Round RoomStore::round(const std::string& chatKey, const std::string& prompt) {
    const auto members = room(chatKey);
    auto done = done_.find(chatKey);
    // The script also gets the chat's earlier prompts that led to a round. The current one is
    // added only afterwards, so it is not in the list unless the same text was sent before.
    const auto answer = JSONValue::parse(
        script("roomRound", {prompt, textArray(members).json(),
                             textArray(done == done_.end() ? std::vector<std::string>{} : done->second).json()}));
    Round out;
    if (answer) {
        for (const auto& g : JSONValue::texts((*answer)["guests"]))
            if (canAnswer(g)) out.guests.push_back(g);
        out.tagged = answer->boolAt("tagged").value_or(false);
    }
    trace("room round key=" + chatKey.substr(0, 8) + " room=" + Text::join(members, ",") + " asking=" +
          Text::join(out.guests, ","));
    // Prompts that give nobody a turn are not remembered. The list keeps the newest 50, so a 51st
    // entry pushes out the oldest.
    if (!out.guests.empty()) {
        auto& list = done_[chatKey];
        list.push_back(Text::trim(prompt));
        if (list.size() > doneKept) list.erase(list.begin(), list.end() - doneKept);
    }
    return out;
}

void RoomStore::setWaiting(const std::string& sessionId, const std::string& prompt) { waiting[sessionId] = prompt; }

std::optional<std::string> RoomStore::takeWaiting(const std::string& sessionId) {
    auto found = waiting.find(sessionId);
    if (found == waiting.end()) return std::nullopt;
    std::string prompt = found->second;
    // Erased on the way out, so a waiting prompt is handed out once; a second call for the same
    // tab gets nothing until setWaiting is called again.
    waiting.erase(found);
    return prompt;
}

void RoomStore::supersede(const std::string& sessionId) {
    // Whoever kept a number from beginRound can tell that it is outdated: a round started as 4 no
    // longer equals currentRound, which is now 5.
    ++rounds_[sessionId];
    waiting.erase(sessionId);
}

int RoomStore::beginRound(const std::string& sessionId) { return ++rounds_[sessionId]; }

int RoomStore::currentRound(const std::string& sessionId) const {
    auto found = rounds_.find(sessionId);
    return found == rounds_.end() ? 0 : found->second;
}

int RoomStore::joined(const std::string& chatKey, const std::string& name) {
    auto& chat = joinedTurn_[chatKey];
    auto found = chat.find(name);
    if (found != chat.end()) return found->second;
    // The turn is noted at the first question about the guest, not when the join is recorded.
    // Asked first at turn 7, the guest counts as 2 messages in at turn 9.
    return chat[name] = turns(chatKey);
}

std::string RoomStore::leaveLine(const std::string& chatKey, const std::string& guest) {
    const std::string name = canonical({guest}).front();
    const auto members = room(chatKey);
    if (std::find(members.begin(), members.end(), name) == members.end()) return "";
    const int t = turns(chatKey);
    const int stay = entry(stayTurn_, chatKey, name, INT32_MIN);
    // INT32_MIN means no stay is on record and is tested before subtracting, since t - INT32_MIN
    // would overflow. A stay asked at turn 4 holds through turn 13 and has ended at 14.
    const bool stayOn = stay != INT32_MIN && t - stay < stayMessages;
    // The script gets the messages since the guest was first noted, then those since its last
    // accepted offer.
    const bool may = script("leaveMay", {t - joined(chatKey, name), t - entry(offerTurn_, chatKey, name, neverOffered)}) == "1";
    const std::string note = script("leaveNote", {may, stayOn});
    return note.empty() ? std::string() : "\n" + note;
}

bool RoomStore::readLeaveOffer(AskedAnswer& answer, const std::string& chatKey) {
    auto split = JSONValue::parse(script("leaveSplit", {answer.answer}));
    if (!split || !split->isObject()) return false;
    if (split->boolAt("offer") != true) return false;
    // The text is replaced before the checks that can still refuse the offer, so an answer whose
    // offer does not count also loses its "LEAVE?" line.
    if (auto text = split->stringAt("text")) answer.answer = *text;
    const std::string name = canonical({answer.who}).front();
    const auto members = room(chatKey);
    if (std::find(members.begin(), members.end(), name) == members.end()) return false;
    const int t = turns(chatKey);
    const int stay = entry(stayTurn_, chatKey, name, INT32_MIN);
    // The conditions of leaveLine are tested again here, because a guest can write the line
    // without having been told that it may.
    if (stay != INT32_MIN && t - stay < stayMessages) return false;
    if (script("leaveMay", {t - joined(chatKey, name), t - entry(offerTurn_, chatKey, name, neverOffered)}) != "1") return false;
    // Only an accepted offer is noted; one at turn 12 makes the distance 3 at turn 15.
    offerTurn_[chatKey][name] = t;
    answer.leaveOffer = true;
    return true;
}

void RoomStore::stayAsked(const std::string& chatKey, const std::string& guest) {
    // A repeated request overwrites the earlier turn, so the ten messages start over.
    stayTurn_[chatKey][canonical({guest}).front()] = turns(chatKey);
}

void RoomStore::resolve(const std::string& chatKey, const AskedAnswer& answer) {
    AskedAnswer copy = answer;
    copy.leaveOffer = false;
    // Only an answer marked "leave" becomes "leaveDone"; other values of say are stored as they
    // were.
    if (copy.say == "leave") copy.say = "leaveDone";
    AskedStore::shared().upsert(chatKey, copy);
}

}  // namespace tarvish
