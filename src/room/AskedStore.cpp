/*
 * Holds the chats' asked answers in one published map and mirrors the finished ones to a JSON file
 * per chat. A lookup tries the map, then the file, whose list enters the map through a posted
 * task. upsert() and save() publish before the disk is touched, so a failed write leaves memory
 * ahead of the file and is only traced.
 */
#include "room/AskedStore.hpp"

#include <filesystem>

#include "platform/AtomicFile.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Trace.hpp"
#include "transcript/ChatFiles.hpp"

namespace tarvish {

AskedStore& AskedStore::shared() {
    static AskedStore store;
    return store;
}

std::vector<AskedAnswer> AskedStore::readFile(const std::string& chatKey) {
    auto read = AtomicFile::read(ChatFiles::answersFile(chatKey));
    if (read.state != AtomicFile::ReadState::ok) return {};
    auto out = decode(read.bytes);
    // encode() writes no pending record, so this is for a file that holds one all the same: it is
    // shown as failed instead of still open.
    for (auto& record : out)
        if (record.pending) {
            record.pending = false;
            record.failed = true;
            record.answer = closedWhileAsking;
        }
    return out;
}

std::vector<AskedAnswer> AskedStore::decode(const std::string& bytes) {
    auto parsed = JSONValue::parse(bytes);
    const auto* list = parsed ? parsed->arrayItems() : nullptr;
    if (!list) return {};
    std::vector<AskedAnswer> out;
    for (const auto& item : *list) {
        auto record = AskedAnswer::from(item);
        if (!record) return {};  // one broken record makes the whole list unreadable
        out.push_back(std::move(*record));
    }
    return out;
}

std::string AskedStore::encode(const std::vector<AskedAnswer>& items) {
    JSONValue::Array out;
    for (const auto& a : items)
        if (!a.pending) out.push_back(a.json());
    return JSONValue(std::move(out)).json();
}

std::vector<AskedAnswer> AskedStore::items(const std::string& chatKey) {
    if (MainQueue::onMainThread()) {
        auto found = bySession.get().find(chatKey);
        if (found != bySession.get().end()) return found->second;
    } else {
        std::optional<std::vector<AskedAnswer>> cached;
        // The map belongs to the main thread, so a worker waits here for a copy of the list; the
        // file is then read on the calling thread.
        MainQueue::runOnMain([&] {
            auto found = bySession.get().find(chatKey);
            if (found != bySession.get().end()) cached = found->second;
        });
        if (cached) return *cached;
    }
    auto list = readFile(chatKey);
    MainQueue::post([chatKey, list] {
        auto& store = shared();
        if (store.bySession.get().count(chatKey)) return;  // a list stored meanwhile wins
        auto next = store.bySession.get();
        next[chatKey] = list;
        store.bySession.set(std::move(next));
    });
    return list;
}

void AskedStore::upsert(const std::string& chatKey, const AskedAnswer& record) {
    // On a first use items() also posts the file's list for caching. The set below comes before
    // that task runs, so the task finds the key and leaves the new record alone.
    auto list = items(chatKey);
    auto same = std::find_if(list.begin(), list.end(), [&](const AskedAnswer& a) { return a.id == record.id; });
    if (same != list.end()) *same = record;
    else list.push_back(record);
    // The oldest go first: with 61 records, end minus 60 is the second one, so one is erased.
    if (list.size() > keptRecords) list.erase(list.begin(), list.end() - keptRecords);
    auto next = bySession.get();
    next[chatKey] = list;
    bySession.set(std::move(next));
    if (!record.pending) save(chatKey, std::move(list));
}

void AskedStore::save(const std::string& chatKey, std::vector<AskedAnswer> items) {
    if (items.size() > keptRecords) items.erase(items.begin(), items.end() - keptRecords);
    // Encoded before the list is moved into the map. Pending records count toward the 60 but are
    // not written: 60 kept with 2 pending give 58 in the file.
    const std::string bytes = encode(items);
    // After upsert() the map already holds this same list, and it is not published twice.
    auto current = bySession.get().find(chatKey);
    if (current == bySession.get().end() || current->second != items) {
        auto next = bySession.get();
        next[chatKey] = std::move(items);
        bySession.set(std::move(next));
    }
    std::error_code ec;
    std::filesystem::create_directories(ChatFiles::folder(), ec);
    const std::string path = ChatFiles::answersFile(chatKey);
    if (auto written = AtomicFile::write(path, bytes); !written.ok())
        trace("asked write FAILED key=" + chatKey.substr(0, 8) + ": " + written.error().message);
}

}  // namespace tarvish
