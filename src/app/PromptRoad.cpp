#include "app/PromptRoad.hpp"

#include "app/PromptOnce.hpp"
#include "chat/ChatModel.hpp"
#include "chat/ChatModels.hpp"
#include "core/CoreEngine.hpp"
#include "guests/Guest.hpp"
#include "phone/PhoneLink.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "room/Asker.hpp"
#include "room/RoomStore.hpp"
#include "room/ShareStore.hpp"
#include "sessions/Modes.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::PromptRoad {

namespace {

void showInChat(AppState& app, const std::string& sessionId, const std::string& prompt) {
    // Only a session with a bar controller shows a chat.
    if (auto session = app.session(sessionId); session && app.ui(sessionId)) app.chats().of(session)->addProvisional(prompt);
}

// The room's turn on a person's prompt; a stop answer when the prompt sent guests away and
// nobody takes a turn.
std::optional<std::string> roomTurn(const std::shared_ptr<Session>& session, const std::string& prompt) {
    if (!session) return std::nullopt;
    auto& rooms = RoomStore::shared();
    const std::string key = Asker::storeKey(*session);
    rooms.tick(key);
    ShareStore::shared().advanceTurn(key);

    const bool mentions = prompt.find('@') != std::string::npos;
    const auto left = mentions ? rooms.apply(key, prompt) : std::vector<std::string>{};
    const auto round = rooms.round(key, prompt);
    if (!round.guests.empty() && !round.tagged) rooms.setWaiting(session->id, prompt);
    return roomStop(left, round);
}

}  // namespace

std::string namesList(const std::vector<std::string>& names) {
    if (names.size() <= 1) return names.empty() ? std::string() : names.front();
    std::vector<std::string> head(names.begin(), names.end() - 1);
    return Text::join(head, ", ") + " and " + names.back();
}

std::optional<std::string> roomStop(const std::vector<std::string>& left, const RoomStore::Round& round) {
    if (left.empty() || !round.guests.empty()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& guest : left) names.push_back(Guest::name(guest));
    return JSONValue::object({{"continue", false}, {"stopReason", namesList(names) + " left"}}).json();
}

PendingRequest PendingRequest::from(const JSONValue& request) {
    PendingRequest r;
    r.txSession = request.stringAt("txSession").value_or("");
    r.tty = request.stringAt("tty").value_or("");
    r.event = request.stringAt("event").value_or("UserPromptSubmit");
    r.plugin = request.stringAt("plugin");
    if (auto payload = request["payload"]; payload && payload->isObject()) {
        r.prompt = payload->stringAt("prompt");
        r.promptId = payload->stringAt("prompt_id").value_or("");
    }
    return r;
}

std::string contextAnswer(AppState& app, const PendingRequest& r, bool person) {
    const bool known = app.session(r.txSession) != nullptr;
    const auto texts = app.collect(r.txSession, known, r.tty);
    std::vector<std::string> lines;
    if (person) {
        const bool fromPhone = r.prompt && PhoneLink::shared().sentFromPhone(*r.prompt);
        lines.push_back(fromPhone ? phoneRule : computerRule);
    }
    if (!texts.empty()) lines.push_back(queuedLead + Text::join(texts, " "));
    if (lines.empty()) return std::string();
    return JSONValue::object({{"hookSpecificOutput",
                               JSONValue::object({{"hookEventName", r.event}, {"additionalContext", Text::join(lines, "\n")}})}})
        .json();
}

void pending(AppState& app, const JSONValue& request, AppState::Reply reply) {
    const PendingRequest r = PendingRequest::from(request);
    const bool person = r.event == "UserPromptSubmit" && r.prompt && app.engine().isHumanPrompt(*r.prompt);
    if (!person) {
        reply(contextAnswer(app, r, false));
        return;
    }
    const std::string& prompt = *r.prompt;
    auto session = app.requestSession(r.txSession, r.tty);
    const std::string target = session ? session->id : std::string();

    auto joined = PromptOnce::shared().join(PromptOnce::key(target, r.promptId, prompt), r.plugin == "1",
                                            std::move(reply), MainQueue::now());
    if (!joined.own) {
        trace("prompt seen twice (plugin=" + r.plugin.value_or("?") + "): it gets the same answer");
        return;
    }
    Answer answer = joined.fan;  // from here on every copy is answered through the hand-out

    // The prompt shows in the chat in this same turn, but after the answer has gone out: Claude
    // Code waits for the answer, and nothing in it depends on the chat. A prompt that names
    // guests shows first, as the room's joins and leaves and a mention round add to the chat
    // after it.
    const bool mentions = prompt.find('@') != std::string::npos;
    if (!target.empty() && Modes::listening(target)) {
        Modes::hold(target, prompt);
        if (mentions) showInChat(app, target, prompt);
        answer(std::string(listenOnlyBlock));
        if (!mentions) showInChat(app, target, prompt);
        return;
    }
    if (!mentions) {
        // Only a prompt that names guests can send them away and stop there: nothing of the
        // room's turn feeds this answer, so the turn is taken right after it.
        answer(contextAnswer(app, r, true));
        if (!target.empty()) {
            showInChat(app, target, prompt);
            RoomStore::shared().supersede(target);
        }
        roomTurn(session, prompt);
        return;
    }
    if (!target.empty()) {
        showInChat(app, target, prompt);
        RoomStore::shared().supersede(target);
    }
    if (auto stop = roomTurn(session, prompt)) {
        answer(*stop);
        return;
    }
    std::weak_ptr<AppState> weak = app.weak_from_this();
    auto wayBack = [weak, r, answer] {
        auto state = weak.lock();
        answer(state ? contextAnswer(*state, r, true) : std::string());
    };
    if (startMentions(app, session, prompt, r.event, answer, wayBack)) return;
    answer(contextAnswer(app, r, true));
}

}  // namespace tarvish::PromptRoad
