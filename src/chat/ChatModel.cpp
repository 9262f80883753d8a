#include "chat/ChatModel.hpp"

#include <glib.h>
#include <sys/stat.h>

#include "app/AppState.hpp"
#include "platform/ProcessMode.hpp"
#include "transcript/ChatLogCache.hpp"
#include "core/BarModel.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Text.hpp"
#include "room/AskedStore.hpp"
#include "room/Asker.hpp"
#include "room/RoomStore.hpp"
#include "room/ShareStore.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionTerminal.hpp"

namespace tarvish {

std::function<ChatItem::Date()> ChatModel::clock = [] { return std::chrono::system_clock::now(); };

ChatModel::ChatModel(std::weak_ptr<Session> session, std::weak_ptr<AppState> app)
    : session_(std::move(session)), app_(std::move(app)), live_(true) {
    refresh();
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

ChatModel::ChatModel(std::vector<ChatItem> preview, double height) : items(std::move(preview)), coverHeight(height) {}

ChatModel::~ChatModel() {
    timer_.cancel();
    for (auto& c : watches_) c.disconnect();
}

void ChatModel::refresh() {
    auto session = session_.lock();
    if (!live_ || !session) return;
    auto app = app_.lock();
    const double cell = session->terminal->cellHeight();

    std::optional<std::pair<int, int>> cover;
    if (app && app->claudeActive(session->id)) cover = coveredNow(session->terminal->visibleRows(), true);
    coverHeight.set(cover ? cover->first * cell : 0.0);
    lowerHeight.set(cover ? cover->second * cell : 0.0);
    rowHeight.set(cell);

    RoomStore::shared().syncFromDisk(Asker::storeKey(*session));

    auto path = app ? app->transcriptPath(session->id) : std::nullopt;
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
    const std::uint64_t size = ::stat(path->c_str(), &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (size == size_) return;
    CoreEngine& engine = app->engine();
    auto says = [&engine](const char* name) {
        return [&engine, name](const std::string& text) { return engine.string(name, {text}) == "1"; };
    };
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
    provisional_ = ChatLog::stillPending(provisional_, base_, now);
    std::vector<ChatItem> list = base_;
    for (const auto& p : provisional_) list.push_back({p.id, ChatItem::You{p.text}, p.at});

    const auto shares = ProcessMode::picturesOnly() && ShareStore::picture ? *ShareStore::picture : ShareStore::shared().load(key).shares;
    ChatLog::Wording wording;
    if (auto app = app_.lock()) wording = ChatLog::Wording::of(app->engine());
    items.set(ChatLog::merge(list, AskedStore::shared().items(key), RoomStore::shared().events(key), shares, now, wording));
}

void ChatModel::addProvisional(const std::string& text) {
    const std::string trimmed = Text::trim(text);
    if (trimmed.empty() || trimmed[0] == '/') return;
    char* uuid = g_uuid_string_random();
    provisional_.push_back({std::string("pending-") + uuid, trimmed, clock(), ChatLog::count(trimmed, base_)});
    g_free(uuid);
    remerge();
}

// --- What the chat covers ---

namespace {

constexpr int ruleMinimum = 12;     // rule characters that make a row a rule of the input box
constexpr int workingLookUp = 14;   // rows above the box searched for the working line

// The row's characters as code points (rows are valid UTF-8 from the screen model).
std::vector<gunichar> codePoints(const std::string& row) {
    std::vector<gunichar> out;
    const std::string valid = Text::isValidUtf8(row) ? row : Text::validUtf8(row);
    for (const char* p = valid.c_str(); *p; p = g_utf8_next_char(p)) out.push_back(g_utf8_get_char(p));
    return out;
}

bool isRule(const std::string& row) {
    int n = 0;
    for (gunichar c : codePoints(row))
        if (c == 0x2500 || c == 0x2501) ++n;
    return n >= ruleMinimum;
}

bool isWorkingGlyph(gunichar c) {
    switch (c) {
        case 0x00B7: case 0x2722: case 0x2733: case 0x2736: case 0x273B: case 0x273D: case '*': return true;
        default: return false;
    }
}

std::string utf8(const std::vector<gunichar>& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < chars.size(); ++i) {
        char buf[6];
        out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(chars[i], buf)));
    }
    return out;
}

// The input box's top: the second-to-last rule row; none with fewer than two.
std::optional<int> boxTop(const std::vector<std::string>& rows) {
    std::vector<int> rules;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (isRule(rows[i])) rules.push_back(static_cast<int>(i));
    if (rules.size() < 2) return std::nullopt;
    return rules[rules.size() - 2];
}

}  // namespace

std::optional<ChatModel::WorkingLine> ChatModel::workingLine(const std::vector<std::string>& rows) {
    auto top = boxTop(rows);
    if (!top) return std::nullopt;
    constexpr gunichar ellipsis = 0x2026;
    for (int r = *top - 1; r >= 0 && r >= *top - workingLookUp; --r) {
        auto chars = codePoints(rows[static_cast<std::size_t>(r)]);
        std::size_t g = 0;
        while (g < chars.size() && chars[g] == ' ') ++g;
        if (g + 1 >= chars.size() || !isWorkingGlyph(chars[g]) || chars[g + 1] != ' ') continue;
        std::size_t dots = g + 2;
        while (dots < chars.size() && chars[dots] != ellipsis) ++dots;
        if (dots >= chars.size()) continue;
        return WorkingLine{r, Text::trim(utf8(chars, g + 2, dots + 1))};
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> ChatModel::coverRows(const std::vector<std::string>& rows) {
    auto top = boxTop(rows);
    if (!top) return std::nullopt;
    if (auto line = workingLine(rows)) return std::make_pair(line->row, std::max(0, *top - line->row - 1));
    return std::make_pair(std::max(0, *top - 2), 0);
}

std::optional<std::pair<int, int>> ChatModel::coveredNow(const std::vector<std::string>& rows, bool claudeActive) {
    // Covered only while Claude works: Claude Code idle in its tab (no working line over its
    // input box) leaves the terminal, and the highlights of the user's prompts, in view.
    if (!claudeActive || !workingLine(rows)) return std::nullopt;
    return coverRows(rows);
}

}  // namespace tarvish
