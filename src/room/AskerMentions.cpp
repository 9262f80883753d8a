// Guests named with "@" in a prompt answer it before Claude does, one after another, each
// seeing the answers before it; the hook dispatcher (app/Mentions.cpp) waits for the round.
#include <algorithm>

#include "transcript/ChatLogCache.hpp"
#include "core/AppEngine.hpp"
#include "core/CoreEngine.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"
#include "room/Asker.hpp"
#include "room/GroupChat.hpp"
#include "room/RoomSession.hpp"
#include "room/RoomStore.hpp"
#include "sessions/Session.hpp"

namespace tarvish::Asker {

namespace {

struct MentionRound {
    std::string prompt, instruction, chatKey, about;
    std::string selection;  // the text locked on the terminal; empty without one
    std::vector<std::string> guests;
    std::weak_ptr<Session> session;
    std::optional<std::string> after;
    std::vector<std::optional<AskedAnswer>> answers;  // by guest, in asking order
    size_t next = 0;
    std::function<void(std::vector<AskedAnswer>)> finished;
};

std::vector<AskedAnswer> finishedOf(const MentionRound& round) {
    std::vector<AskedAnswer> out;
    for (const auto& a : round.answers)
        if (a) out.push_back(*a);
    return out;
}

void askGuest(const std::shared_ptr<MentionRound>& round) {
    const size_t i = round->next;
    if (i >= round->guests.size()) {
        if (round->finished) round->finished(finishedOf(*round));
        return;
    }
    auto s = round->session.lock();
    std::vector<AskedAnswer> earlier;
    for (const auto& a : finishedOf(*round))
        if (!a.failed) earlier.push_back(a);
    const std::string guest = round->guests[i];
    const std::string instruction = round->instruction + RoomStore::shared().leaveLine(round->chatKey, guest);
    Request r;
    r.who = guest;
    r.question = round->prompt;
    r.about = round->about;
    r.session = round->session;
    r.after = round->after;
    r.forPrompt = round->prompt;
    std::weak_ptr<Session> weak = round->session;
    r.prompt = [instruction, weak, earlier, selection = round->selection](const std::string& who) {
        return GroupChat::prompt(who, instruction, selection, weak.lock(), earlier);
    };
    const std::string key = round->chatKey;
    r.shape = [key](AskedAnswer& a) {
        RoomStore::shared().readLeaveOffer(a, key);
        return true;
    };
    r.update = [round, i](const AskedAnswer& a) {
        if (a.pending) return;
        // Only a guest's first finished answer moves the round on; a second one (after shares)
        // takes its place in the report.
        const bool first = !round->answers[i];
        round->answers[i] = a;
        if (!first) return;
        round->next = i + 1;
        askGuest(round);
    };
    start(std::move(r));
}

}  // namespace

Mentions mentioned(const std::string& prompt) { return mentioned(prompt, appEngine()); }

Mentions mentioned(const std::string& prompt, CoreEngine& engine) {
    Mentions out;
    const auto found = engine.guestMentions(prompt);
    out.claude = found.claude;
    for (const auto& name : found.guests) {
        const std::string provider = Guest::provider(name);
        if (provider == "claude") {
            out.guests.push_back(name);
        } else if (GuestKeys::has(provider)) {
            out.guests.push_back(Guest::who(provider));
        }
    }
    return out;
}

void askMentions(const std::string& prompt, const std::vector<std::string>& guests, Session& session,
                 std::function<void(std::vector<AskedAnswer>)> finished) {
    auto round = std::make_shared<MentionRound>();
    round->prompt = prompt;
    round->guests = guests;
    round->session = session.weak_from_this();
    round->chatKey = storeKey(session);
    // A selection locked on the terminal is what the question is about.
    const auto locked = session.terminal->lockedSelection();
    round->about = locked ? locked->label : "the conversation";
    if (locked) round->selection = locked->text;
    round->answers.resize(guests.size());
    round->finished = std::move(finished);
    round->instruction = RoomSession::script(&session, "groupMentionInstruction", {prompt, locked.has_value()});
    if (auto open = RoomSession::listed(session))
        if (auto path = open->transcriptPath()) {
            auto no = [](const std::string&) { return false; };
            auto items = ChatLogCache::shared().items(*path, no, no);
            if (!items.empty()) round->after = items.back().id;
        }
    askGuest(round);
}

}  // namespace tarvish::Asker
