// The room's turns after Claude answered: each guest of the round in turn with the group prompt
// and the room's instruction; a guest may answer, pass, raise its hand or offer to leave. What
// the round said goes to Claude as an aside with the user's next message. A newer message of
// the user makes a running round stale: what is still asked is dropped. Also the hand-over
// (a guest that raised its hand says its piece) and the welcome (a joining guest's greeting).
#include "transcript/ChatLogCache.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "room/AskedStore.hpp"
#include "room/Asker.hpp"
#include "room/GroupChat.hpp"
#include "room/RoomSession.hpp"
#include "room/RoomStore.hpp"
#include "sessions/Session.hpp"

namespace tarvish::Asker {

namespace {

std::string script(Session& session, std::string_view name, const std::vector<CoreEngine::Arg>& args) {
    return RoomSession::script(&session, name, args);
}

struct RoomRound {
    std::vector<std::string> guests;
    std::weak_ptr<Session> session;
    std::string sessionId, chatKey, instruction;
    std::optional<std::string> after;
    int number = 0;
    // By guest, in turn order: the guest's latest finished answer (a follow-up after shares
    // takes the place of the answer that asked for them).
    std::vector<std::optional<AskedAnswer>> answers;
    bool ended = false;  // the aside for Claude has gone
    bool current() const { return RoomStore::shared().currentRound(sessionId) == number; }
};

bool saysSomething(const AskedAnswer& a) { return !a.say && !a.failed; }

std::vector<AskedAnswer> said(const RoomRound& round) {
    std::vector<AskedAnswer> out;
    for (const auto& a : round.answers)
        if (a && saysSomething(*a)) out.push_back(*a);
    return out;
}

void queueAside(Session& session, const std::vector<AskedAnswer>& words) {
    JSONValue::Array list;
    for (const auto& a : words) list.push_back(JSONValue::object({{"who", a.who}, {"text", a.answer}}));
    const std::string aside = script(session, "roomAside", {JSONValue(std::move(list)).json()});
    if (!aside.empty())
        RoomSession::queueForClaude(session, aside);
}

std::string kindOf(Session& session, const std::string& text) {
    auto reply = JSONValue::parse(script(session, "roomReadReply", {text}));
    return reply && reply->isObject() ? reply->stringOr("kind") : std::string();
}

void turn(const std::shared_ptr<RoomRound>& round, size_t i) {
    auto s = round->session.lock();
    if (s && i < round->guests.size() && round->current()) {
        const std::string guest = round->guests[i];
        Request r;
        r.who = identity(guest);
        r.session = round->session;
        r.after = round->after;
        r.silent = true;
        const std::string instruction = round->instruction + RoomStore::shared().leaveLine(round->chatKey, guest);
        const auto before = said(*round);
        std::weak_ptr<Session> weak = round->session;
        r.prompt = [instruction, weak, before](const std::string& who) {
            return GroupChat::prompt(who, instruction, "", weak.lock(), before);
        };
        r.shape = [round](AskedAnswer& a) {
            auto s = round->session.lock();
            if (!s || !round->current() || a.failed) return false;
            const bool offer = RoomStore::shared().readLeaveOffer(a, round->chatKey);
            auto reply = JSONValue::parse(script(*s, "roomReadReply", {a.answer}));
            const std::string kind = reply && reply->isObject() ? reply->stringOr("kind") : std::string();
            if (kind == "pass") {
                a.say = offer ? "leave" : "pass";
                return offer;
            }
            if (kind == "hand") {
                a.say = "hand";
                a.handLine = reply->stringAt("line");
            }
            return true;
        };
        r.update = [round, i](const AskedAnswer& a) {
            if (a.pending) return;
            auto& mine = round->answers[i];
            if (mine && mine->id == a.id) return;
            AskedAnswer copy = a;
            if (!copy.failed)
                if (auto s = round->session.lock()) {
                    const std::string kind = kindOf(*s, copy.answer);
                    if (!kind.empty() && kind != "answer") copy.say = kind;
                }
            const bool followUp = mine.has_value();
            mine = copy;
            if (!followUp) {
                turn(round, i + 1);
                return;
            }
            // The guest's answer after the user shared what it asked for: the later guests were
            // asked already. When Claude has had the round's words, it gets this answer alone.
            auto s = round->session.lock();
            if (round->ended && s && round->current() && saysSomething(copy)) queueAside(*s, {copy});
            trace("room follow-up who=" + copy.who + " after-round=" + (round->ended ? "true" : "false"));
        };
        start(std::move(r));
        return;
    }
    const auto words = said(*round);
    const bool current = round->current();
    round->ended = true;
    if (s && current) queueAside(*s, words);
    trace("room round guests=" + std::to_string(round->guests.size()) + " said=" + std::to_string(words.size()) +
          " current=" + (current ? "true" : "false"));
}

std::optional<std::string> lastItem(Session& session) {
    auto open = RoomSession::listed(session);
    auto path = open ? open->transcriptPath() : std::nullopt;
    if (!path) return std::nullopt;
    auto no = [](const std::string&) { return false; };
    auto items = ChatLogCache::shared().items(*path, no, no);
    if (items.empty()) return std::nullopt;
    return items.back().id;
}

}  // namespace

void askRoom(const std::string&, const std::vector<std::string>& guests, Session& session) {
    auto round = std::make_shared<RoomRound>();
    round->guests = guests;
    round->answers.resize(guests.size());
    round->session = session.weak_from_this();
    round->sessionId = session.id;
    round->chatKey = storeKey(session);
    round->instruction = script(session, "roomHelperInstruction", {});
    round->after = lastItem(session);
    round->number = RoomStore::shared().beginRound(session.id);
    turn(round, 0);
}

void speak(const AskedAnswer& raised, Session& session) {
    const std::string key = storeKey(session);
    AskedAnswer spoke = raised;
    spoke.say = "spoke";
    AskedStore::shared().upsert(key, spoke);
    const std::string instruction = script(session, "roomHandInstruction", {raised.handLine.value_or("")});
    Request r;
    r.who = identity(raised.who);
    r.session = session.weak_from_this();
    r.after = "asked-" + raised.id;
    std::weak_ptr<Session> weak = session.weak_from_this();
    r.prompt = [instruction, weak](const std::string& who) { return GroupChat::prompt(who, instruction, "", weak.lock(), {}); };
    start(std::move(r));
}

void welcome(const std::string& guest, Session& session) {
    const std::string event = script(session, "roomEventText", {std::string("welcome"), guest});
    const std::string instruction = script(session, "welcomeInstruction", {guest});
    Request r;
    r.who = identity(guest);
    r.session = session.weak_from_this();
    std::weak_ptr<Session> weak = session.weak_from_this();
    r.prompt = [instruction, weak](const std::string& who) { return GroupChat::prompt(who, instruction, "", weak.lock(), {}); };
    r.update = [weak, event](const AskedAnswer& a) {
        auto s = weak.lock();
        if (!s || a.pending || a.failed) return;
        JSONValue greeting = JSONValue::array({JSONValue::object({{"who", a.who}, {"text", a.answer}})});
        const std::string aside = script(*s, "groupMentionAside", {event, greeting.json()});
        if (!aside.empty())
            RoomSession::queueForClaude(*s, aside);
    };
    start(std::move(r));
}

}  // namespace tarvish::Asker
