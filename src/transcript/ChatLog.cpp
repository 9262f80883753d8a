// Messages sent but not yet in the transcript, and messages Claude Code holds in its queue.
#include "transcript/ChatLog.hpp"

#include <sstream>

#include "platform/Text.hpp"

namespace tarvish::ChatLog {

namespace {

constexpr const char* promptGlyph = "\u276F";
constexpr const char* stepMark = "\u23BF";  // ⎿, under a step or a queued message

// Searching backwards from position 0 can only match at the start, so the rest of the string isn't
// scanned.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The words of a text joined by single blanks.
std::string normalised(const std::string& text) {
    // Extraction splits at any white space, so line breaks from screen wrapping count the same as
    // single blanks.
    std::istringstream in(text);
    std::string word, out;
    while (in >> word) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

constexpr auto waitingAfter = std::chrono::seconds(90);
// Held messages are looked for among this many newest items.
constexpr std::size_t queuedWindow = 12;

}  // namespace

// Finds each "Queued" marker row and walks upwards from it, collecting continuation rows until a
// prompt glyph row completes the message. For the rows "❯ fix the", "  tests", "  ⎿ Queued" it
// gives "fix the tests". Continuation rows that never reach a glyph row are dropped.
std::vector<std::string> queuedOnScreen(const std::vector<std::string>& rows,
                                        const std::optional<std::vector<bool>>& queuedLook) {
    std::vector<std::string> out;
    auto looksQueued = [&](size_t row) { return queuedLook && row < queuedLook->size() && (*queuedLook)[row]; };
    for (size_t marker = 0; marker < rows.size(); ++marker) {
        const std::string m = Text::trimBlanks(rows[marker]);
        if (!startsWith(m, stepMark) || m.find("Queued") == std::string::npos) continue;

        std::vector<std::string> messages;  // of this marker, top first
        std::vector<std::string> pieces;    // continuation rows of the message being read, top first
        size_t r = marker;
        while (r > 0) {
            --r;
            const std::string& raw = rows[r];
            const std::string t = Text::trimBlanks(raw);
            if (startsWith(t, promptGlyph)) {
                // The message nearest the marker is taken whatever its look; those further up must
                // look queued, or an ordinary earlier prompt would be taken as held.
                if (!messages.empty() && !looksQueued(r)) break;
                std::string text = Text::trimBlanks(t.substr(std::string(promptGlyph).size()));
                for (const auto& p : pieces) text += " " + p;
                messages.insert(messages.begin(), Text::trimBlanks(text));
                pieces.clear();
                // Without the look flags nothing tells a held message from an ordinary prompt
                // above it, so one per marker is all that is taken.
                if (!queuedLook) break;
                // Go on at the first non-empty row above.
                while (r > 0 && Text::trimBlanks(rows[r - 1]).empty()) --r;
                continue;
            }
            // This tests the raw row, since trimming removes the indent that identifies a
            // continuation. A blank row or another step mark ends the walk.
            if (startsWith(raw, "  ") && !t.empty() && !startsWith(t, stepMark)) {
                pieces.insert(pieces.begin(), t);
                continue;
            }
            break;
        }
        for (auto& msg : messages)
            if (!msg.empty()) out.push_back(msg);
    }
    return out;
}

// Compares counts instead of mere presence, so repeated words work: a "yes" sent when the chat
// already held two has seen 2, and stays pending until a third appears.
std::vector<Provisional> stillPending(const std::vector<Provisional>& provisional, const std::vector<ChatItem>& base,
                                      Date) {
    std::vector<Provisional> out;
    for (const auto& p : provisional)
        if (count(p.text, base) <= p.seen) out.push_back(p);
    return out;
}

// The id prefix decides. A pending item that withQueued() has marked starts with "queued-" and so
// gets the queued caption. An item without a time counts as sent now and never shows "waiting";
// exactly 90 seconds doesn't either.
std::optional<std::string> caption(const ChatItem& item, Date now) {
    if (startsWith(item.id, "queued-")) return std::string("Queued: Claude reads it next");
    if (startsWith(item.id, "pending-") && now - item.at.value_or(now) > waitingAfter) return std::string("waiting");
    return std::nullopt;
}

std::optional<std::size_t> queuedMatch(const std::string& screenText,
                                       const std::vector<std::pair<std::size_t, std::string>>& candidates,
                                       const std::set<std::size_t>& used) {
    const std::string wanted = normalised(screenText);
    std::vector<std::pair<std::size_t, std::string>> free;
    for (const auto& [index, text] : candidates)
        if (!used.count(index)) free.emplace_back(index, normalised(text));
    // Newest first, because a held message is more likely a recent entry than an older one with
    // the same words. Exact matches are tried over all candidates before the looser test below.
    for (auto it = free.rbegin(); it != free.rend(); ++it)
        if (it->second == wanted) return it->first;
    // Claude Code's screen can glue other text to a held message.
    for (auto it = free.rbegin(); it != free.rend(); ++it)
        if (!it->second.empty() && wanted.find(it->second) != std::string::npos) return it->first;
    return std::nullopt;
}

std::vector<ChatItem> withQueued(const std::vector<ChatItem>& items, const std::vector<std::string>& screenTexts,
                                 Date now) {
    std::vector<ChatItem> out = items;
    // With 20 items the search starts at index 8; with 12 or fewer it starts at 0, which also
    // avoids unsigned underflow.
    const std::size_t from = items.size() > queuedWindow ? items.size() - queuedWindow : 0;
    std::set<std::size_t> used;
    for (std::size_t i = 0; i < screenTexts.size(); ++i) {
        std::vector<std::pair<std::size_t, std::string>> candidates;
        for (std::size_t k = from; k < out.size(); ++k)
            if (auto* you = std::get_if<ChatItem::You>(&out[k].kind)) candidates.emplace_back(k, you->text);
        if (auto match = queuedMatch(screenTexts[i], candidates, used)) {
            // A claimed entry is closed to later screen texts, so two held messages with equal
            // words can mark two equal entries.
            used.insert(*match);
            // The old id is kept behind the prefix, so marked entries stay distinct from one
            // another.
            out[*match].id = "queued-" + out[*match].id;
        } else {
            out.push_back({"queued-" + std::to_string(i), ChatItem::You{screenTexts[i]}, now});
        }
    }
    return out;
}

}  // namespace tarvish::ChatLog
