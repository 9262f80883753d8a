/*
 * Keeps a session's chat items and cover sizes current. A timer runs refresh, which measures the
 * covered rows and rereads the transcript into base_ when its size changes; remerge then joins
 * base_, the provisional messages and the stores' answers, events and shares into the published
 * items. A change in a store goes straight to remerge, without touching the transcript. Both do
 * nothing once the session is gone.
 */
#include "chat/ChatModel.hpp"

#include <glib.h>
#include <sys/stat.h>

#include "platform/ProcessMode.hpp"
#include "transcript/ChatLogCache.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Text.hpp"
#include "room/AskedStore.hpp"
#include "room/Asker.hpp"
#include "room/RoomStore.hpp"
#include "room/ShareStore.hpp"
#include "sessions/ClaudeScreen.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionContext.hpp"
#include "sessions/SessionTable.hpp"
#include "sessions/SessionTerminal.hpp"

namespace tarvish {

// Dates for merging and for provisional messages are taken from here, so replacing it fixes them
// all.
std::function<ChatItem::Date()> ChatModel::clock = [] { return std::chrono::system_clock::now(); };

// The first refresh comes before the subscriptions, so that the merges they set off at once
// already have the transcript in base_.
ChatModel::ChatModel(std::weak_ptr<Session> session) : session_(std::move(session)), live_(true) {
    refresh();
    // Callbacks hold a weak handle instead of the model, so one that runs after the model has gone
    // finds nothing and returns.
    std::weak_ptr<ChatModel*> weak = self_;
    timer_ = MainQueue::every(refreshInterval, [weak] {
        if (auto self = weak.lock()) (*self)->refresh();
    });
    auto remergeWhileAlive = [weak] {
        if (auto self = weak.lock()) (*self)->remerge();
    };
    // Each subscription calls at once, so a merge with the stores follows creation.
    watches_.push_back(AskedStore::shared().bySession.subscribe([remergeWhileAlive](const auto&) { remergeWhileAlive(); }));
    watches_.push_back(RoomStore::shared().changes.subscribe([remergeWhileAlive](int) { remergeWhileAlive(); }));
    watches_.push_back(ShareStore::shared().changes.subscribe([remergeWhileAlive](int) { remergeWhileAlive(); }));
}

// A preview starts no timer and subscribes to no store, so its items stay as given.
ChatModel::ChatModel(std::vector<ChatItem> preview, double height) : items(std::move(preview)), coverHeight(height) {}

ChatModel::~ChatModel() {
    timer_.cancel();
    for (auto& c : watches_) c.disconnect();
}

void ChatModel::refresh() {
    auto session = session_.lock();
    if (!live_ || !session) return;
    // The application through the context the session was handed.
    auto context = session->context.lock();
    const double cell = session->terminal->cellHeight();

    // The pair counts rows, covered and lower: 20 rows of 18 points make 360. Without an active
    // Claude both heights become 0, which hides the chat.
    std::optional<std::pair<int, int>> cover;
    if (context && context->table.claudeActive(session->id)) cover = ClaudeScreen::coveredNow(session->terminal->visibleRows(), true);
    coverHeight.set(cover ? cover->first * cell : 0.0);
    lowerHeight.set(cover ? cover->second * cell : 0.0);
    rowHeight.set(cell);

    // Done before the size check below, so the room is synced even on ticks where the transcript
    // hasn't grown.
    RoomStore::shared().syncFromDisk(Asker::storeKey(*session));

    // The transcript of the table's session under this id (none once it has left the table).
    std::optional<std::string> path;
    if (auto listed = context ? context->table.session(session->id) : nullptr) path = listed->transcriptPath();
    if (!path) {
        // The chat empties; its size is forgotten too, so a transcript that comes back with
        // the same size is read again.
        if (!items.get().empty() || !base_.empty()) {
            base_.clear();
            size_ = 0;
            items.set({});
        }
        return;
    }
    struct stat st {};
    // A file that can't be read by stat counts as size 0, like an empty one.
    const std::uint64_t size = ::stat(path->c_str(), &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // An unchanged size ends the tick here, before the cache and the merge are asked for anything.
    if (size == size_) return;
    // A path was found only through the context, so the context can't be null from here on.
    CoreEngine& engine = context->engine;
    // Only the answer "1" means yes; an empty or different one means no.
    auto says = [&engine](const char* name) {
        return [&engine, name](const std::string& text) { return engine.string(name, {text}) == "1"; };
    };
    // When this comes back false, size_ is stored as 0, which differs from the size of a file with
    // content, so the next tick reads again.
    bool whole = true;
    base_ = ChatLogCache::shared().items(*path, says("asksUser"), says("stepFailed"), &whole);
    // A transcript still being read (a worker reads a large growth) is asked for again.
    size_ = whole ? size : 0;
    remerge();
}

void ChatModel::remerge() {
    auto session = session_.lock();
    if (!live_ || !session) return;
    const std::string key = Asker::storeKey(*session);
    const auto now = clock();
    // Pending messages are checked against base_ before they are appended, so one the transcript
    // has taken over need not appear twice.
    provisional_ = ChatLog::stillPending(provisional_, base_, now);
    std::vector<ChatItem> list = base_;
    for (const auto& p : provisional_) list.push_back({p.id, ChatItem::You{p.text}, p.at});

    // In picture mode a prepared set of shares, if there is one, replaces the store's.
    const auto shares = ProcessMode::picturesOnly() && ShareStore::picture ? *ShareStore::picture : ShareStore::shared().load(key).shares;
    ChatLog::Wording wording;
    // With the context gone the merge still runs, using the default wording.
    if (auto context = session->context.lock()) wording = ChatLog::Wording::of(context->engine);
    items.set(ChatLog::merge(list, AskedStore::shared().items(key), RoomStore::shared().events(key), shares, now, wording));
}

void ChatModel::addProvisional(const std::string& text) {
    const std::string trimmed = Text::trim(text);
    // A text starting with a slash gets no provisional bubble.
    if (trimmed.empty() || trimmed[0] == '/') return;
    char* uuid = g_uuid_string_random();
    // The count is taken against base_ as it stands now, before the transcript can gain this
    // message. The id copies the GLib string, which is then freed.
    provisional_.push_back({std::string("pending-") + uuid, trimmed, clock(), ChatLog::count(trimmed, base_)});
    g_free(uuid);
    remerge();
}

}  // namespace tarvish
