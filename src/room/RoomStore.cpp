/*
 * Keeps each chat's room as a list of events on disk and lets the core script derive the members
 * from it. Reads pass through syncFromDisk, which refreshes the cached events and members when the
 * file's modification time moved. Writes pass through record, which appends to the cached history,
 * derives the members, writes both files and notes the new time. At start, launch works straight
 * on the files and drops the cached entries of the chats it clears. Writing indicators live in
 * memory only, as counts per chat and room name.
 */
#include "room/RoomStore.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "core/AppEngine.hpp"
#include "platform/ProcessMode.hpp"
#include "transcript/ChatLogCache.hpp"
#include "guests/Guest.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Text.hpp"
#include "platform/Trace.hpp"
#include "room/Asker.hpp"
#include "transcript/ChatFiles.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionTable.hpp"

namespace tarvish {

namespace {

constexpr double lookInterval = 0.5;  // seconds between two looks at one chat's history
// Stands in for the time of a file that is absent, so that absence is remembered too: while the
// file stays away, syncFromDisk does not read it again.
constexpr std::int64_t distantPast = INT64_MIN;
constexpr const char* historySuffix = ".roomevents.json";
constexpr const char* membersSuffix = ".room.json";

std::string key8(const std::string& key) { return key.substr(0, 8); }

// The history file's modification time in nanoseconds; none when it cannot be read.
std::optional<std::int64_t> modified(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // Nanoseconds keep two writes within one second apart: 5 s and 20 ns become 5000000020.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string eventsJson(const std::vector<RoomEvent>& events) {
    JSONValue::Array out;
    // Only kind and who go to the script, so an event's time, id and position cannot influence the
    // members it derives.
    for (const auto& e : events) out.push_back(JSONValue::object({{"kind", e.kind}, {"who", e.who}}));
    return JSONValue(std::move(out)).json();
}

std::string listJson(const std::vector<std::string>& names) { return RoomStore::textArray(names).json(); }

// The member list of the last write; empty when missing or unreadable.
std::vector<std::string> storedMembers(const std::string& chatKey) {
    auto read = AtomicFile::read(ChatFiles::file(chatKey, membersSuffix));
    if (read.state != AtomicFile::ReadState::ok) return {};
    return JSONValue::texts(JSONValue::parse(read.bytes));
}

// The two writes are independent: a failure is traced, but it neither stops the other write nor
// reaches the caller.
void writeFiles(const std::string& chatKey, const std::vector<RoomEvent>& events, const std::vector<std::string>& members) {
    std::error_code ec;
    std::filesystem::create_directories(ChatFiles::folder(), ec);
    JSONValue::Array history;
    for (const auto& e : events) history.push_back(e.json());
    if (auto w = AtomicFile::write(ChatFiles::file(chatKey, historySuffix), JSONValue(std::move(history)).json()); !w.ok())
        trace("room write FAILED key=" + key8(chatKey) + ": " + w.error().message);
    if (auto w = AtomicFile::write(ChatFiles::file(chatKey, membersSuffix), listJson(members)); !w.ok())
        trace("room write FAILED key=" + key8(chatKey) + ": " + w.error().message);
}

}  // namespace

std::optional<std::vector<std::string>> RoomStore::picture;


JSONValue RoomStore::textArray(const std::vector<std::string>& names) {
    JSONValue::Array out;
    for (const auto& n : names) out.push_back(n);
    return JSONValue(std::move(out));
}
std::optional<std::set<std::string>> RoomStore::pictureWriting;

RoomStore::RoomStore() = default;
// Lowers the flag first, so an increment still waiting in the main queue finds it false or gone
// and leaves the store alone.
RoomStore::~RoomStore() { *alive_ = false; }

RoomStore& RoomStore::shared() {
    static RoomStore store;
    return store;
}

void RoomStore::attach(std::weak_ptr<SessionContext> context) { context_ = std::move(context); }

std::string RoomStore::script(std::string_view name, const std::vector<CoreEngine::Arg>& args) const {
    auto context = context_.lock();
    std::string text = (context ? context->engine : appEngine()).string(name, args);
    return text == "undefined" ? std::string() : text;
}

std::vector<std::string> RoomStore::canonical(const std::vector<std::string>& guests) {
    std::vector<std::string> out;
    for (const auto& g : guests) {
        const std::string provider = Guest::provider(g);
        // Non-Claude guests collapse to their provider, so two models of one such provider give a
        // single entry at the first one's position. A list of one guest always yields exactly one
        // name, which is what callers using front() rely on.
        std::string name = provider == "claude" ? g : provider;
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
    }
    return out;
}

// A missing file is an empty history, a good file gives its events, and anything else gives
// nullopt. The last case also marks the chat in unreadable_, which record consults before it
// writes.
std::optional<std::vector<RoomEvent>> RoomStore::readEvents(const std::string& chatKey) {
    const std::string path = ChatFiles::file(chatKey, historySuffix);
    auto read = AtomicFile::read(path);
    if (read.state == AtomicFile::ReadState::missing) return std::vector<RoomEvent>{};
    std::string error = "unreadable";
    if (read.state == AtomicFile::ReadState::ok) {
        auto parsed = JSONValue::parse(read.bytes);
        const auto* items = parsed ? parsed->arrayItems() : nullptr;
        error = items ? "" : "not a JSON array";
        std::vector<RoomEvent> out;
        // One bad event rejects the whole history. If the third of five is malformed, the error
        // names event 2 and no list is returned; a partial list would be cached and then written
        // back by the next record, losing the rest.
        for (size_t i = 0; items && i < items->size(); ++i) {
            auto e = RoomEvent::from((*items)[i]);
            if (!e) {
                error = "event " + std::to_string(i) + " is not a room event";
                break;
            }
            out.push_back(std::move(*e));
        }
        if (error.empty()) {
            unreadable_.erase(chatKey);
            return out;
        }
    }
    trace("room read FAILED key=" + key8(chatKey) + " file=" + std::filesystem::path(path).filename().string() +
          " error=" + error + " (keeping the last good history)");
    unreadable_.insert(chatKey);
    return std::nullopt;
}

std::vector<std::string> RoomStore::derive(const std::string& chatKey, const std::vector<RoomEvent>& events) {
    // The members of the last write go along as a second input, so the result depends on the
    // members file as well as on the events.
    return JSONValue::texts(JSONValue::parse(script("roomFromEvents", {eventsJson(events), listJson(storedMembers(chatKey))})));
}

void RoomStore::syncFromDisk(const std::string& chatKey) {
    const double now = MainQueue::now();
    // The limit is per chat: after a look at 10.0 s, the next one gets through from 10.5 s on.
    if (auto last = lastLook_.find(chatKey); last != lastLook_.end() && now - last->second < lookInterval) return;
    lastLook_[chatKey] = now;
    const std::int64_t date = modified(ChatFiles::file(chatKey, historySuffix)).value_or(distantPast);
    auto seen = seen_.find(chatKey);
    // Tests for equality, not for a later time, so a file replaced by one with an older time is
    // read as well.
    if (seen != seen_.end() && seen->second == date) return;
    const bool firstLook = seen == seen_.end();
    // Noted before the read, so a write landing in between still shows as a moved time at a later
    // look. It also means that a file that failed to read is not retried here until its time
    // moves; the cached history stays in place meanwhile.
    seen_[chatKey] = date;
    auto list = readEvents(chatKey);
    if (!list) return;
    auto members = derive(chatKey, *list);
    auto cachedEvents = eventsByKey_.find(chatKey);
    auto cachedMembers = byKey_.find(chatKey);
    // A missing cache entry counts as a change. Members are compared too, since the script can
    // answer differently for the same events when the stored member list differs.
    const bool changedNow = !(cachedEvents != eventsByKey_.end() && cachedMembers != byKey_.end() &&
                              cachedEvents->second == *list && cachedMembers->second == members);
    eventsByKey_[chatKey] = *list;
    byKey_[chatKey] = members;
    if (changedNow || firstLook)
        trace("room read key=" + key8(chatKey) + " events=" + std::to_string(list->size()) + " room=" + Text::join(members, ","));
    // The first look merely fills the cache for the caller, so it raises no change.
    if (changedNow && !firstLook) changed();
}

std::vector<RoomEvent> RoomStore::events(const std::string& chatKey) {
    if (!(ProcessMode::picturesOnly() && picture)) syncFromDisk(chatKey);
    if (auto cached = eventsByKey_.find(chatKey); cached != eventsByKey_.end()) return cached->second;
    // Reached when nothing is cached, for instance when launch has dropped the entry and the 0.5 s
    // limit makes syncFromDisk return early.
    auto list = readEvents(chatKey);
    if (!list) return {};
    eventsByKey_[chatKey] = *list;
    return *list;
}

std::vector<std::string> RoomStore::room(const std::string& chatKey) {
    if (ProcessMode::picturesOnly() && picture) return *picture;
    syncFromDisk(chatKey);
    if (auto cached = byKey_.find(chatKey); cached != byKey_.end()) return cached->second;
    // An unreadable history with nothing cached arrives here as an empty list; the script then has
    // only the stored members to go on.
    auto members = derive(chatKey, events(chatKey));
    byKey_[chatKey] = members;
    return members;
}

void RoomStore::record(const std::string& chatKey, const std::string& kind, const std::string& guest) {
    auto names = canonical({guest});
    RoomEvent event{Text::newUuid(), kind, kind == "clear" || names.empty() ? std::string() : names.front(),
                    std::chrono::system_clock::now(), kind == "clear" ? std::nullopt : newestItem(chatKey)};
    auto history = events(chatKey);
    // events() has just tried to load the history. No cached entry together with the mark means
    // the file could not be read, and writing now would replace it with this one event.
    if (!eventsByKey_.count(chatKey) && unreadable_.count(chatKey)) {
        trace("room write SKIPPED key=" + key8(chatKey) + " " + kind + " " + event.who + ": the history on disk is unreadable");
        return;
    }
    history.push_back(event);
    eventsByKey_[chatKey] = history;
    // Must come before writeFiles, because derive reads the member list of the previous write from
    // disk.
    auto members = derive(chatKey, history);
    byKey_[chatKey] = members;
    writeFiles(chatKey, history, members);
    if (auto date = modified(ChatFiles::file(chatKey, historySuffix))) seen_[chatKey] = *date;
    trace("room " + kind + " key=" + key8(chatKey) + " who=" + event.who + " events=" + std::to_string(history.size()) +
          " room=" + Text::join(members, ","));
    changed();
}

void RoomStore::changed() {
    std::weak_ptr<bool> alive = alive_;
    RoomStore* self = this;  // used only while `alive` says the store still stands
    // Posted rather than set directly, because syncFromDisk runs inside plain reads such as
    // room(), and the counter would otherwise move in the middle of the caller's read.
    MainQueue::post([alive, self] {
        if (auto a = alive.lock(); a && *a) self->changes.set(self->changes.get() + 1);
    });
}

bool RoomStore::inRoom(const std::string& chatKey, const std::string& guest) {
    const std::string provider = Guest::provider(guest);
    // Matches by the same rule as canonical: Claude guests by exact id, others by provider alone.
    // Another model of a seated non-Claude provider therefore counts as present.
    for (const auto& member : room(chatKey))
        if (Guest::provider(member) == provider && (provider != "claude" || member == guest)) return true;
    return false;
}

void RoomStore::add(const std::string& chatKey, const std::string& guest, bool welcome) {
    if (Text::trim(guest).empty() || inRoom(chatKey, guest)) return;
    record(chatKey, welcome ? "welcome" : "join", guest);
    if (!welcome) return;
    auto names = canonical({guest});
    // Without an open tab no greeting is asked for, though the welcome event was already handed to
    // record.
    if (auto s = session(chatKey); s && !names.empty()) Asker::welcome(names.front(), *s);
}

void RoomStore::leave(const std::string& chatKey, const std::string& guest) {
    if (inRoom(chatKey, guest)) record(chatKey, "leave", guest);
}

std::shared_ptr<Session> RoomStore::session(const std::string& chatKey) {
    auto context = context_.lock();
    if (!context) return nullptr;
    for (const auto& s : context->table.allSessions())
        if (Asker::storeKey(*s) == chatKey) return s;
    return nullptr;
}

// An event gets its position only through an open tab: with no tab, no transcript path or no
// items, its `after` stays unset.
std::optional<std::string> RoomStore::newestItem(const std::string& chatKey) {
    auto s = session(chatKey);
    if (!s) return std::nullopt;
    auto path = s->transcriptPath();
    if (!path) return std::nullopt;
    auto no = [](const std::string&) { return false; };
    auto items = ChatLogCache::shared().items(*path, no, no);
    if (items.empty()) return std::nullopt;
    return items.back().id;
}

void RoomStore::launch(bool afterUpdate) {
    std::set<std::string> keys;
    std::error_code ec;
    // The error_code forms end the loop quietly when the folder is missing or a step fails,
    // instead of throwing.
    for (std::filesystem::directory_iterator it(ChatFiles::folder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const std::string suffix : {historySuffix, membersSuffix})
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                // "a.roomevents.json" and "a.room.json" both give the key "a", which the set keeps
                // once.
                keys.insert(name.substr(0, name.size() - suffix.size()));
                break;
            }
    }
    int cleared = 0;
    for (const auto& key : keys) {
        auto history = readEvents(key);
        // A chat whose history cannot be read is skipped, which leaves its files as they are.
        if (!history) continue;
        const std::string verdict = script("clearOnLaunch", {eventsJson(*history), listJson(storedMembers(key)),
                                                             std::string(afterUpdate ? "1" : "0")});
        if (verdict != "1") continue;
        history->push_back({Text::newUuid(), "clear", "", std::chrono::system_clock::now(), std::nullopt});
        writeFiles(key, *history, {});
        // Forgetting the chat makes the next access go back to the files just written. With seen_
        // gone too, that sync counts as a first look and raises no change.
        eventsByKey_.erase(key);
        byKey_.erase(key);
        seen_.erase(key);
        ++cleared;
    }
    trace(afterUpdate ? std::string("room launch: after an update, rooms kept")
                      : "room launch: restart, guests left in " + std::to_string(cleared) + " chat(s)");
}

void RoomStore::startWriting(const std::string& chatKey, const std::string& guest) {
    auto names = canonical({guest});
    auto next = writing.get();
    // A count rather than a flag, so overlapping answers of one guest work: two starts and one
    // stop leave 1, and the guest still shows as writing.
    ++next[chatKey][names.front()];
    writing.set(std::move(next));
}

void RoomStore::stopWriting(const std::string& chatKey, const std::string& guest) {
    auto names = canonical({guest});
    auto next = writing.get();
    auto chat = next.find(chatKey);
    if (chat == next.end()) return;
    auto count = chat->second.find(names.front());
    if (count == chat->second.end()) return;
    // The last stop removes the name, and an emptied chat goes as well, so no zero counts linger
    // and anyWriting can simply test for emptiness. A stop without a matching start returns
    // earlier and publishes nothing.
    if (count->second < 2) chat->second.erase(count);
    else --count->second;
    if (chat->second.empty()) next.erase(chat);
    writing.set(std::move(next));
}

bool RoomStore::isWriting(const std::string& chatKey, const std::string& guest) const {
    auto names = canonical({guest});
    if (ProcessMode::picturesOnly() && pictureWriting) return pictureWriting->count(names.front()) > 0;
    auto chat = writing.get().find(chatKey);
    if (chat == writing.get().end()) return false;
    auto count = chat->second.find(names.front());
    return count != chat->second.end() && count->second > 0;
}

bool RoomStore::anyWriting(const std::string& chatKey) const {
    if (ProcessMode::picturesOnly() && pictureWriting) return !pictureWriting->empty();
    auto chat = writing.get().find(chatKey);
    return chat != writing.get().end() && !chat->second.empty();
}

}  // namespace tarvish
