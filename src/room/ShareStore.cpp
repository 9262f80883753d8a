/*
 * Keeps each chat's shared parts and its turn number in one JSON file, with a copy in memory that
 * answers once the chat was loaded. A change takes a copy from load, alters it and hands it to
 * save, which replaces the copy in memory, queues the file's bytes and raises the change counter.
 * For a guest's prompt, block gives the parts, the room's events and the turn to the core script,
 * which writes the text.
 */
#include "room/ShareStore.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "core/AppEngine.hpp"
#include "core/CoreEngine.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/MainQueue.hpp"
#include "platform/ProcessMode.hpp"
#include "platform/Trace.hpp"
#include "platform/WriteBehind.hpp"
#include "transcript/ChatFiles.hpp"
#include "room/RoomStore.hpp"

namespace tarvish {

std::optional<std::vector<SharedPart>> ShareStore::picture;

namespace {

// One writer for every store of the process, so that a store reading a chat sees what another
// store queued.
WriteBehind& writer() {
    static WriteBehind files;
    return files;
}

}  // namespace

ShareStore& ShareStore::shared() {
    static ShareStore store;
    return store;
}

JSONValue ShareStore::File::json() const {
    JSONValue::Array parts;
    for (const auto& p : shares) parts.push_back(p.json());
    return JSONValue::object({{"turn", turn}, {"shares", JSONValue(std::move(parts))}});
}

// All or nothing: one part that doesn't decode rejects the whole file. The turn must be a whole
// number, so 3.0 passes and 3.5 does not.
std::optional<ShareStore::File> ShareStore::File::from_json(const JSONValue& object) {
    auto turn = object.numberAt("turn");
    auto list = object["shares"];
    const auto* items = list ? list->arrayItems() : nullptr;
    if (!turn || *turn != static_cast<double>(static_cast<int>(*turn)) || !items) return std::nullopt;
    File file;
    file.turn = static_cast<int>(*turn);
    for (const auto& item : *items) {
        auto part = SharedPart::from_json(item);
        if (!part) return std::nullopt;
        file.shares.push_back(std::move(*part));
    }
    return file;
}

std::string ShareStore::url(const std::string& chatKey) { return ChatFiles::file(chatKey, ".shares.json"); }

// Looks in memory, then among the queued writes, then on disk. A file that is missing or doesn't
// decode gives an empty File, and that result is remembered as well. The caller gets a copy, so
// changes count only through save.
ShareStore::File ShareStore::load(const std::string& chatKey) {
    if (auto found = files_.find(chatKey); found != files_.end()) return found->second;
    File file;
    const std::string path = url(chatKey);
    AtomicFile::ReadResult read;
    // Queued bytes are newer than the file on disk, which would still show the state before the
    // last save.
    if (auto queued = writer().queued(path)) {
        read = {AtomicFile::ReadState::ok, std::move(*queued)};
    } else {
        read = AtomicFile::read(path);
    }
    if (read.state == AtomicFile::ReadState::ok)
        if (auto parsed = JSONValue::parse(read.bytes))
            if (auto decoded = File::from_json(*parsed)) file = std::move(*decoded);
    files_[chatKey] = file;
    return file;
}

void ShareStore::save(const std::string& chatKey, File file) {
    // The bytes are made before the next line moves the file away.
    std::string bytes = file.json().json();
    files_[chatKey] = std::move(file);
    ::mkdir(ChatFiles::folder().c_str(), 0700);
    // The write happens later, so a failure reaches only the trace, and memory keeps the new
    // state. The trace names just the first eight characters of the chat key.
    writer().write(url(chatKey), std::move(bytes), 0600, [key = chatKey.substr(0, 8)](const TarvishError& error) {
        trace("share store not written key=" + key + " (" + error.message + ")");
    });
    // Posted rather than set here, so observers run after the caller has finished. It is the
    // shared store's counter that moves, whichever instance saved.
    MainQueue::post([] { shared().changes.set(shared().changes.get() + 1); });
}

void ShareStore::flush() { writer().flush(); }

void ShareStore::add(const std::string& chatKey, SharedPart part) {
    File file = load(chatKey);
    const std::string path = part.path.value_or("-");
    // Counts line feeds plus one: "a\nb" is 2, and an empty text is 1.
    size_t lines = 1;
    for (char c : part.text) lines += c == '\n';
    // Copied for the trace line, since the part is moved into the list next.
    const std::string to = part.to, by = part.by;
    file.shares.push_back(std::move(part));
    // Drops from the front, so the oldest parts go first and the newest keptParts stay.
    if (file.shares.size() > keptParts) file.shares.erase(file.shares.begin(), file.shares.end() - keptParts);
    save(chatKey, std::move(file));
    trace("share key=" + chatKey.substr(0, 8) + " by=" + by + " to=" + to + " path=" + path + " lines=" + std::to_string(lines));
}

void ShareStore::advanceTurn(const std::string& chatKey) {
    File file = load(chatKey);
    ++file.turn;
    save(chatKey, std::move(file));
}

// The reference points into the store's own list, which the next save of this chat replaces; copy
// it to keep it across one.
const std::vector<SharedPart>& ShareStore::partsFor(const std::string& chatKey) {
    if (ProcessMode::picturesOnly() && picture) return *picture;
    // Called only to fill files_; its copy is dropped.
    load(chatKey);
    return files_[chatKey].shares;
}

// The id may be that of any part in the group, even a declined one, but declined parts are left
// out of the result. An unknown id gives an empty list.
std::vector<SharedPart> ShareStore::group(const std::string& chatKey, const std::string& id) {
    const auto& parts = partsFor(chatKey);
    auto first = std::find_if(parts.begin(), parts.end(), [&](const SharedPart& p) { return p.id == id; });
    if (first == parts.end()) return {};
    const std::string key = first->groupKey();
    std::vector<SharedPart> out;
    for (const auto& p : parts)
        if (p.groupKey() == key && !p.declined()) out.push_back(p);
    return out;
}

std::string ShareStore::block(const std::string& chatKey, const std::string& guest) {
    return block(chatKey, guest, appEngine());
}

std::string ShareStore::block(const std::string& chatKey, const std::string& guest, CoreEngine& engine) {
    // A copy, because the room store and load are called while the parts are still needed.
    const auto parts = partsFor(chatKey);
    if (parts.empty()) return "";
    JSONValue::Array events;
    for (const auto& e : RoomStore::shared().events(chatKey)) {
        // Seconds since the epoch with a fraction, the same measure make uses for a part's time.
        const double at = std::chrono::duration<double>(e.at.time_since_epoch()).count();
        events.push_back(JSONValue::object({{"kind", e.kind}, {"who", e.who}, {"at", at}}));
    }
    JSONValue::Array encoded;
    for (const auto& p : parts) encoded.push_back(p.json());
    std::string sharesText = JSONValue(std::move(encoded)).json();
    if (sharesText == "null") sharesText = "[]";
    const int turn = load(chatKey).turn;
    // The script decides what this guest gets to see; every argument goes over as text, so turn 3
    // is passed as "3".
    std::string text = engine.string("sharesBlockFor", {sharesText, guest, JSONValue(std::move(events)).json(), std::to_string(turn)});
    return text == "undefined" ? std::string() : text;
}

}  // namespace tarvish
