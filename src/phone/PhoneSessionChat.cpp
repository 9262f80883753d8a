#include "phone/PhoneSessionChat.hpp"

#include <glib.h>

#include <unordered_map>

#include "guests/Guest.hpp"
#include "phone/PhoneContext.hpp"
#include "transcript/PhoneChatCache.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Text.hpp"
#include "room/AskedStore.hpp"
#include "room/Asker.hpp"
#include "room/RoomStore.hpp"
#include "sessions/Modes.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTable.hpp"

namespace tarvish::PhoneSessionChat {

namespace {

// User messages among this many of the newest transcript messages tell listen-only what
// Claude's log already has.
constexpr std::size_t loggedWindow = 60;
constexpr const char* unknownFill = "#6B3F06";
constexpr const char* unknownLabel = "#FFD27A";

std::optional<Date> dateOf(const JSONValue& message) {
    auto at = message.stringAt("at");
    return at ? ChatLog::date(*at) : std::nullopt;
}

std::string isoOr(const std::optional<Date>& at) { return at ? iso(*at, true) : std::string(); }

}  // namespace

std::string iso(Date at, bool fraction) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const gint64 seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const int millis = static_cast<int>(ms - seconds * 1000);
    GDateTime* utc = g_date_time_new_from_unix_utc(seconds);
    if (!utc) return {};
    gchar* text = g_date_time_format(utc, "%Y-%m-%dT%H:%M:%S");
    g_date_time_unref(utc);
    std::string out = text ? text : "";
    g_free(text);
    if (fraction) {
        char part[8];
        g_snprintf(part, sizeof part, ".%03d", millis);
        out += part;
    }
    return out + "Z";
}

JSONValue::Array withGuests(const JSONValue::Array& messages, const std::vector<AskedAnswer>& asked,
                            const std::vector<RoomEvent>& events, Date now, const ChatLog::Wording& wording) {
    if (asked.empty() && events.empty()) return messages;
    std::unordered_map<std::string, const JSONValue*> byId;
    std::vector<ChatItem> items;
    items.reserve(messages.size());
    for (const auto& m : messages) {
        const std::string id = m.stringOr("id");
        byId.emplace(id, &m);  // the first of a repeated id wins
        const std::string text = m.stringOr("text");
        if (m.stringOr("role") == "user") items.push_back({id, ChatItem::You{text}, dateOf(m)});
        else items.push_back({id, ChatItem::Claude{text, false}, dateOf(m)});
    }
    JSONValue::Array out;
    out.reserve(messages.size() + asked.size() + events.size());
    for (const auto& item : ChatLog::merge(items, asked, events, {}, now, wording)) {
        if (const auto* note = std::get_if<ChatItem::Note>(&item.kind)) {
            out.push_back(JSONValue::object({{"id", JSONValue(item.id)},
                                             {"role", JSONValue("note")},
                                             {"text", JSONValue(note->text)},
                                             {"at", JSONValue(isoOr(item.at))}}));
        } else if (const auto* answer = std::get_if<AskedAnswer>(&item.kind)) {
            const std::string text =
                answer->say == std::optional<std::string>("hand") && answer->handLine ? *answer->handLine : answer->answer;
            if (Text::trim(text).empty()) continue;
            auto provider = Guest::info(Guest::provider(answer->who));
            out.push_back(JSONValue::object({{"id", JSONValue(item.id)},
                                             {"role", JSONValue("guest")},
                                             {"who", JSONValue(Guest::name(answer->who))},
                                             {"text", JSONValue(text)},
                                             {"at", JSONValue(isoOr(item.at))},
                                             {"fill", JSONValue(provider ? provider->fill : unknownFill)},
                                             {"label", JSONValue(provider ? provider->label : unknownLabel)}}));
        } else if (std::holds_alternative<ChatItem::You>(item.kind) && item.id.rfind("room-", 0) == 0) {
            out.push_back(JSONValue::object({{"id", JSONValue(item.id)},
                                             {"role", JSONValue("user")},
                                             {"text", JSONValue(std::get<ChatItem::You>(item.kind).text)},
                                             {"at", JSONValue(isoOr(item.at))}}));
        } else if (auto found = byId.find(item.id); found != byId.end()) {
            out.push_back(*found->second);
        }
    }
    return out;
}

std::shared_ptr<const JSONValue::Array> of(PhoneContext& context, const std::string& session) {
    auto tab = context.table.session(session);
    auto path = tab ? tab->transcriptPath() : std::nullopt;
    if (!path) return std::make_shared<const JSONValue::Array>();
    const auto shared = PhoneChatCache::shared().current(*path);
    const JSONValue::Array& transcript = *shared;

    std::vector<std::string> logged;
    const std::size_t from = transcript.size() > loggedWindow ? transcript.size() - loggedWindow : 0;
    for (std::size_t i = from; i < transcript.size(); ++i)
        if (transcript[i].stringOr("role") == "user") logged.push_back(transcript[i].stringOr("text"));

    // The transcript's messages are handed on as they are when no guest answered, the room said
    // nothing and listen-only keeps nothing: no copy of a long chat each second.
    std::vector<AskedAnswer> asked;
    std::vector<RoomEvent> events;
    if (tab) {
        const std::string key = Asker::storeKey(*tab);
        asked = AskedStore::shared().items(key);
        events = RoomStore::shared().events(key);
    }
    const auto kept = Modes::shown(session, logged);
    if (asked.empty() && events.empty() && kept.empty()) return shared;
    JSONValue::Array out =
        asked.empty() && events.empty()
            ? transcript
            : withGuests(transcript, asked, events, std::chrono::system_clock::now(), ChatLog::Wording::of(context.engine));
    const double clock = MainQueue::now();
    const auto wall = std::chrono::system_clock::now();
    for (const auto& held : kept) {
        const auto at = wall - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                   std::chrono::duration<double>(clock - held.at));
        out.push_back(JSONValue::object({{"id", JSONValue(held.id)},
                                         {"role", JSONValue("user")},
                                         {"text", JSONValue(ChatLog::yours(held.text))},
                                         {"kept", JSONValue(true)},
                                         {"at", JSONValue(iso(at, false))}}));
    }
    return std::make_shared<const JSONValue::Array>(std::move(out));
}

}  // namespace tarvish::PhoneSessionChat
