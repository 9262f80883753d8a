#include "chat/BubbleActions.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>

#include "core/CoreEngine.hpp"
#include "guests/Guest.hpp"
#include "guests/GuestKeys.hpp"
#include "hover/Grab.hpp"
#include "hover/HoverScript.hpp"
#include "platform/Clipboard.hpp"
#include "platform/JSONValue.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "room/Asker.hpp"
#include "room/RoomStore.hpp"
#include "room/ShareStore.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::BubbleActions {

namespace {

constexpr std::array<const char*, 3> apiGuests = {"chatgpt", "grok", "gemini"};

std::string lowered(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string newId() {
    char* uuid = g_uuid_string_random();
    std::string id = lowered(uuid);
    g_free(uuid);
    return id;
}

void toast(const Context& c, const std::string& message) {
    // Without a bar controller the message is dropped (nothing was shared either).
    if (!c.session || !c.context) return;
    if (auto ui = c.context->table.ui(c.session->id)) ui->toast(message, true, false);
}

// The guest a share names: "room", or the canonical id of the first guest the script finds.
std::optional<std::string> target(const std::string& name, CoreEngine& engine) {
    std::string word = Text::trimBlanks(name);
    const auto first = word.find_first_not_of('@');
    word = first == std::string::npos ? "" : word.substr(first, word.find_last_not_of('@') - first + 1);
    word = lowered(word);
    if (word == "room") return word;
    // The script's answer: {"guests": [...], "claude": bool}.
    auto answer = JSONValue::parse(engine.string("guestMentions", {"@" + word}));
    const std::vector<std::string> guests = answer ? JSONValue::texts((*answer)["guests"]) : std::vector<std::string>{};
    if (guests.empty()) return std::nullopt;
    auto canonical = RoomStore::canonical({guests.front()});
    if (canonical.empty()) return std::nullopt;
    return canonical.front();
}

void shareWith(const std::string& name, const ChatLook::Grab& grab, const Context& c) {
    if (!c.session || !c.context) return;
    const std::string key = Asker::storeKey(*c.session);
    const int turn = ShareStore::shared().load(key).turn;
    CoreEngine& engine = c.context->engine;

    auto to = target(name, engine);
    if (!to) return toast(c, noGuest);
    const std::string note = Text::trim(grab.about);
    if (Text::trim(grab.text).empty()) return toast(c, nothingToShare);

    std::string text = grab.text;
    std::optional<long long> cut;
    if (auto answer = JSONValue::parse(engine.string("shareCutText", {grab.text})); answer && answer->isObject()) {
        if (auto t = answer->stringAt("text")) text = *t;
        if (auto n = answer->numberAt("cut"); n && *n >= -9.2e18 && *n <= 9.2e18) cut = static_cast<long long>(*n);
    }
    // A check that did not answer shares nothing, as copying does: the text might hold a key;
    // key shapes the script misses are caught all the same.
    const auto secret = ShareStore::secretIn(text + "\n" + note, engine);
    if (!secret) return toast(c, unchecked);
    if (!secret->empty()) return toast(c, holdsSecret(*secret));

    SharedPart part;
    part.id = newId();
    part.by = "you";
    part.to = *to;
    part.text = std::move(text);
    if (!note.empty()) part.note = note;
    part.cut = cut;
    part.at = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    part.turn = turn;
    ShareStore::shared().add(key, std::move(part));
}

}  // namespace

std::string holdsSecret(const std::string& kind) {
    return "That looks like it holds " + kind + ": it's never shared. Share the code without it.";
}

std::vector<std::string> shareTargets(const Session* session, const std::function<bool(const std::string&)>& hasKey) {
    if (!session) return {};
    std::vector<std::string> out = RoomStore::shared().room(Asker::storeKey(*session));
    for (const char* word : apiGuests) {
        if (std::find(out.begin(), out.end(), word) != out.end()) continue;
        const std::string provider = Guest::provider(std::string(word) + ":" + GuestModels::chosen(word));
        if (hasKey ? hasKey(provider) : GuestKeys::has(provider)) out.emplace_back(word);
    }
    return out;
}

void act(const HoverAction& action, const ChatLook::Grab& grab, const Context& c) {
    using Kind = HoverAction::Kind;
    switch (action.kind) {
        case Kind::ask:
            Asker::ask(action.pick, grab.text, grab.about, c.session, grab.after.value_or(grab.id));
            break;
        case Kind::copy:
        case Kind::copyRaw:
            if (auto copied = Clipboard::setText(grab.text); !copied) toast(c, copied.error().message);
            break;
        case Kind::share: Grab::shareAtPointer(grab.text); break;
        case Kind::createButton:
            if (c.session && c.context)
                if (auto ui = c.context->table.ui(c.session->id)) ui->newAction(SessionUI::Prefill{grab.text});
            break;
        case Kind::shareWith: shareWith(action.target, grab, c); break;
        case Kind::open:
        case Kind::askOpen:
        case Kind::close: break;
    }
    if (c.unselect) c.unselect();
}

void answer(AnswerAction action, const AskedAnswer& a, const Context& c) {
    switch (action) {
        case AnswerAction::copy:
            if (auto copied = Clipboard::setText(a.answer); !copied) toast(c, copied.error().message);
            break;
        case AnswerAction::share: Grab::shareAtPointer(a.answer); break;
        case AnswerAction::send:
            if (c.session) Asker::sendToClaude(a, *c.session);
            break;
        case AnswerAction::reply:
            // The mention in Claude Code's input reaches the guest when the prompt is sent.
            if (!c.session || !c.context) break;
            c.session->paste("@" + HoverScript::mentionName(c.context->engine, a.who) + " ");
            if (!c.session->detached && c.session->terminal->inWindow()) c.session->terminal->focus();
            break;
        case AnswerAction::close: break;
    }
}

bool inRoom(const std::vector<std::string>& room, const std::string& who) {
    const std::string provider = Guest::provider(who);
    return std::any_of(room.begin(), room.end(), [&](const std::string& member) {
        return Guest::provider(member) == provider && (provider != "claude" || member == who);
    });
}

}  // namespace tarvish::BubbleActions
