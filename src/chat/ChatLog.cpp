/*
 * Recovers queued messages from screen rows by finding a marker row and walking upwards from it,
 * collecting continuation rows until a prompt glyph completes a message. Nothing is kept between
 * calls apart from the compiled tag pattern.
 */
#include "chat/ChatLog.hpp"

namespace tarvish::ChatLog {

namespace {

constexpr const char* promptGlyph = "\u276F";
constexpr const char* stepMark = "\u23BF";  // ⎿, under a step or a queued message

std::string trimHorizontal(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

const std::regex& pasteTag() {
    static const std::regex tag(R"([ \t]*<\\?/?pasted_content(\s[^>]*)?>[ \t]*\n?)");
    return tag;
}

std::vector<std::string> queuedOnScreen(const std::vector<std::string>& rows,
                                        const std::optional<std::vector<bool>>& queuedLook) {
    std::vector<std::string> out;
    // Without flags, or for a row beyond their end, the answer is no.
    auto looksQueued = [&](size_t row) { return queuedLook && row < queuedLook->size() && (*queuedLook)[row]; };
    for (size_t marker = 0; marker < rows.size(); ++marker) {
        const std::string m = trimHorizontal(rows[marker]);
        if (!startsWith(m, stepMark) || m.find("Queued") == std::string::npos) continue;

        std::vector<std::string> messages;  // of this marker, top first
        std::vector<std::string> pieces;    // continuation rows of the message being read, top first
        size_t r = marker;
        // Rows are read bottom up, so pieces and messages are put in front to keep screen order.
        // "❯ fix the", "  build" and a marker below them give "fix the build".
        while (r > 0) {
            --r;
            const std::string& raw = rows[r];
            const std::string t = trimHorizontal(raw);
            if (startsWith(t, promptGlyph)) {
                // The prompt nearest the marker is taken without asking for its look; each one
                // further up must be flagged as queued, or the walk ends.
                if (!messages.empty() && !looksQueued(r)) break;
                std::string text = trimHorizontal(t.substr(std::string(promptGlyph).size()));
                for (const auto& p : pieces) text += " " + p;
                messages.insert(messages.begin(), trimHorizontal(text));
                pieces.clear();
                // Without flags a higher prompt can't be told from a message already sent, so one
                // message per marker is the limit.
                if (!queuedLook) break;
                // Go on at the first non-empty row above.
                while (r > 0 && trimHorizontal(rows[r - 1]).empty()) --r;
                continue;
            }
            // The indent is tested on the raw row, since trimming would remove it. A blank row,
            // another mark or unindented text ends the walk, and pieces that reached no prompt are
            // dropped.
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

}  // namespace tarvish::ChatLog
