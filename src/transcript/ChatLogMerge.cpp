// Places a chat's guest answers, room events and share groups among its transcript items, each
// where it happened.
#include <algorithm>
#include <map>

#include "transcript/ChatLog.hpp"
#include "core/CoreEngine.hpp"
#include "platform/Text.hpp"

namespace tarvish::ChatLog {

namespace {

// An item merged while this fresh goes where it was first seen, not to its own date.
constexpr auto freshFor = std::chrono::seconds(120);
// The size above which arrival starts pruning, not a hard cap: while the records are all younger
// than firstSeenKept, the map stays over it.
constexpr std::size_t firstSeenLimit = 2000;
constexpr auto firstSeenKept = std::chrono::seconds(3600);

// When a merge first saw each added item while it was fresh. Main thread only.
std::map<std::string, Date>& firstSeen() {
    static std::map<std::string, Date> seen;
    return seen;
}

// An item to add, with two hints on its place: the id of the item it follows and the trimmed
// prompt it answers, empty for none. merge and place dereference item.at unchecked, so an entry
// must carry a date.
struct Entry {
    ChatItem item;
    std::optional<std::string> after;
    std::string forPrompt;
};

bool startsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// Seconds since 1970 as a date; a value the clock cannot hold (or not a number) counts as 1970.
Date dateOf(double seconds) {
    constexpr double limit = 9.0e9;  // well inside the clock's ±292 years
    // Written as a negated range test because NaN fails both comparisons and so lands here too.
    // Casting a double that the clock's integer ticks cannot hold would be undefined.
    if (!(seconds > -limit && seconds < limit)) return Date{};
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

std::vector<Entry> entries(const std::vector<AskedAnswer>& asked, const std::vector<RoomEvent>& events,
                           const std::vector<SharedPart>& shares, const Wording& wording) {
    std::vector<Entry> out;
    auto groupOf = [](const SharedPart& p) { return p.group ? *p.group : p.id; };
    auto declined = [](const SharedPart& p) { return p.kind == "declined"; };
    // Group keys already turned into an item. The first part of a group that was not declined
    // gives the item its id and date, and later ones are skipped: parts a and b in one group plus
    // a lone c give share-a, holding both, and share-c.
    std::vector<std::string> met;
    for (const auto& part : shares) {
        if (declined(part)) continue;
        const std::string key = groupOf(part);
        if (std::find(met.begin(), met.end(), key) != met.end()) continue;
        met.push_back(key);
        JSONValue::Array group;
        for (const auto& p : shares)
            if (!declined(p) && groupOf(p) == key) group.push_back(p.json());
        std::string encoded = JSONValue(std::move(group)).json();
        if (encoded == "null") encoded = "[]";  // a part the writer could not encode
        // The wording function may be empty; the item is then still added, with empty text.
        const std::string line = wording.shareGroupLine ? wording.shareGroupLine(encoded) : "";
        const Date at = dateOf(part.at);
        out.push_back({{"share-" + part.id, ChatItem::Note{line}, at}, std::nullopt, ""});
    }
    for (const auto& e : events) {
        const std::string line = wording.roomEventText ? wording.roomEventText(e.kind, e.who) : "";
        ChatItem::Kind shown = e.kind == "welcome" ? ChatItem::Kind(ChatItem::You{line})
                                                                  : ChatItem::Kind(ChatItem::Note{line});
        out.push_back({{"room-" + e.id, std::move(shown), e.at}, e.after, ""});
    }
    for (const auto& a : asked) {
        if (a.pending || a.say == "pass" || a.say == "spoke" || a.say == "leaveDone") continue;
        // Trimmed here because place compares it with trimmed message text.
        out.push_back({{"asked-" + a.id, a, a.at}, a.after, a.forPrompt ? Text::trim(*a.forPrompt) : ""});
    }
    return out;
}

// The date an added item goes by: an item that arrives while the chat is open goes where it
// was first seen, and keeps that place while newer lines follow it.
Date arrival(const std::string& id, Date date, Date now) {
    auto& seen = firstSeen();
    // Looked up before the freshness test, so a recorded item keeps its place once the 120 seconds
    // are over. Dated 12:00:00 and first merged at 12:00:30, it goes by 12:00:30 in a merge at
    // 12:10 too; first merged at 12:05, it goes by 12:00:00 and is not recorded.
    if (auto found = seen.find(id); found != seen.end()) return std::max(date, found->second);
    if (now - date >= freshFor) return date;
    seen[id] = now;
    if (seen.size() > firstSeenLimit)
        std::erase_if(seen, [&](const auto& kv) { return !(now - kv.second < firstSeenKept); });
    // A date ahead of the clock passes as fresh, since the difference is negative, and wins here.
    return std::max(date, now);
}

// Tries the prompt first, then the dates, then `after`, and at last the end of the list. merge
// calls it in date order, which keeps several answers to one prompt in sequence.
void place(std::vector<ChatItem>& list, Entry entry) {
    if (!entry.forPrompt.empty() && !list.empty()) {
        // Searched from the end, so of two messages with the same text the newer one takes the
        // answer. The match outranks the dates: in orderCheck "mention" is dated 35 yet lands
        // behind u2, dated 40. A prompt found nowhere falls through to the dates.
        for (std::size_t i = list.size(); i-- > 0;) {
            auto* you = std::get_if<ChatItem::You>(&list[i].kind);
            if (!you || Text::trim(you->text) != entry.forPrompt) continue;
            std::size_t pos = i + 1;
            while (pos < list.size()) {
                auto* a = std::get_if<AskedAnswer>(&list[pos].kind);
                if (!a || !a->forPrompt || Text::trim(*a->forPrompt) != entry.forPrompt) break;
                ++pos;
            }
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), std::move(entry.item));
            return;
        }
    }
    const bool dated = std::any_of(list.begin(), list.end(), [](const ChatItem& i) { return i.at.has_value(); });
    if (dated) {
        // Finds the last item dated no later than the entry; undated items are passed over, and
        // equal dates put the entry behind. With items at 20 and 40, an entry at 25 goes behind
        // the 20.
        for (std::size_t i = list.size(); i-- > 0;) {
            if (list[i].at && *list[i].at <= *entry.item.at) {
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(entry.item));
                return;
            }
        }
        // The entry is dropped, not put first: orderCheck's "ancient", dated 1, does not show in a
        // chat that starts at 10.
        return;  // before everything the chat shows
    }
    // Reached when no item in the list has a date. An id that is not in the list falls through to
    // the end.
    if (entry.after) {
        for (std::size_t i = list.size(); i-- > 0;) {
            if (list[i].id != *entry.after) continue;
            std::size_t pos = i + 1;
            while (pos < list.size() && (startsWith(list[pos].id, "asked-") || startsWith(list[pos].id, "room-"))) ++pos;
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), std::move(entry.item));
            return;
        }
    }
    list.push_back(std::move(entry.item));
}

std::string idList(const std::vector<ChatItem>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i].id + "\"";
    return out + "]";
}

// The engine's answer, with "undefined" (a function the script lacks, or one that threw) as none.
std::string wordingAnswer(std::string answer) { return answer == "undefined" ? std::string() : answer; }

}  // namespace

// Both functions hold a reference to the engine, so it must outlive the returned Wording and its
// copies.
Wording Wording::of(CoreEngine& engine) {
    Wording w;
    w.roomEventText = [&engine](const std::string& kind, const std::string& who) {
        return wordingAnswer(engine.string("roomEventText", {kind, who}));
    };
    w.shareGroupLine = [&engine](const std::string& parts) { return wordingAnswer(engine.string("shareGroupLine", {parts})); };
    return w;
}

std::vector<ChatItem> merge(const std::vector<ChatItem>& items, const std::vector<AskedAnswer>& asked,
                            const std::vector<RoomEvent>& events, const std::vector<SharedPart>& shares, Date now,
                            const Wording& wording) {
    auto added = entries(asked, events, shares, wording);
    if (added.empty()) return items;
    for (auto& e : added) e.item.at = arrival(e.item.id, *e.item.at, now);
    // The sort goes by the dates arrival has just set. It is stable, so items with equal dates
    // keep the order entries built them in: shares, then room events, then answers.
    std::stable_sort(added.begin(), added.end(), [](const Entry& a, const Entry& b) { return *a.item.at < *b.item.at; });
    std::vector<ChatItem> out = items;
    for (auto& e : added) place(out, std::move(e));
    return out;
}

// After this, an item that is still fresh counts as first seen at the next merge and may move down
// to that time.
void forgetFirstSeen() { firstSeen().clear(); }

// Merges a small fixed chat and returns a message for each broken rule, so an empty result means
// that the order and the welcome's wording hold. The sample dates lie in January 1970, far older
// than freshFor, so arrival returns them unchanged and records nothing.
std::vector<std::string> orderCheck(const Wording& wording) {
    using std::chrono::duration_cast;
    const auto at = [](double seconds) {
        return Date(duration_cast<Date::duration>(std::chrono::duration<double>(1'000'000 + seconds)));
    };
    const std::vector<ChatItem> items{
        {"u1", ChatItem::You{"is the fix ready?"}, at(10)},
        {"w-s1", ChatItem::Work{{{"s1", "Ran tests", "", false}}}, at(12)},
        {"b4e7295d-0", ChatItem::Claude{"Yes, tests pass.", false}, at(20)},
        {"u2", ChatItem::You{"hi @grok"}, at(40)},
        {"c2", ChatItem::Claude{"Grok answered above.", false}, at(50)},
        {"pending-1", ChatItem::You{"and now?"}, at(60)},
    };
    auto answer = [&](std::string id, std::string who, double when, std::optional<std::string> after) {
        AskedAnswer a;
        a.answer = id;
        a.id = std::move(id);
        a.who = std::move(who);
        a.job = "ask";
        a.mode = "context";
        a.at = at(when);
        a.after = std::move(after);
        return a;
    };
    // "hand" still shows while "pass" does not, and "hello" has no `after` yet finds its place by
    // date, at 28 behind the welcome at 27.5.
    std::vector<AskedAnswer> asked{
        answer("room-gemini", "gemini:gemini-4-carbon", 25, "b4e7295d-0"),
        answer("room-hand", "grok:grok-4.7", 26, "b4e7295d-0"),
        answer("room-pass", "grok:grok-4.7", 26.5, "b4e7295d-0"),
        answer("mention", "grok:grok-4.7", 35, "b4e7295d-0"),
        answer("ancient", "gemini:gemini-4-carbon", 1, "gone"),
        answer("hello", "chatgpt:gpt-6.2-astra", 28, std::nullopt),
    };
    asked[1].say = "hand";
    asked[2].say = "pass";
    asked[3].forPrompt = "hi @grok";
    const std::vector<RoomEvent> events{
        {"j", "join", "gemini", at(15), "w-s1"},
        {"w", "welcome", "chatgpt", at(27.5), "b4e7295d-0"},
    };
    const auto now = std::chrono::system_clock::now();

    std::vector<std::string> broken;
    const auto all = merge(items, asked, events, {}, now, wording);
    const std::vector<std::string> expected{"u1",         "w-s1",       "room-j", "b4e7295d-0", "asked-room-gemini",
                                            "asked-room-hand", "room-w", "asked-hello", "u2", "asked-mention",
                                            "c2",         "pending-1"};
    std::vector<std::string> got;
    for (const auto& item : all) got.push_back(item.id);
    if (got != expected) broken.push_back("strict time order: got " + idList(all));

    const auto withEvents = merge(items, {}, events, {}, now, wording);
    auto welcome = std::find_if(withEvents.begin(), withEvents.end(), [](const ChatItem& i) { return i.id == "room-w"; });
    if (welcome == withEvents.end()) {
        broken.push_back("the welcome shows as your message: no item room-w");
    } else if (auto* you = std::get_if<ChatItem::You>(&welcome->kind); !you || you->text != "Hi @chatgpt, welcome to the chat") {
        broken.push_back("the welcome shows as your message: " +
                         (you ? "your message \"" + you->text + "\"" : std::string("an item of another kind")));
    }
    return broken;
}

}  // namespace tarvish::ChatLog
