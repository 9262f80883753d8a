#include "chat/PromptBlocks.hpp"

#include <glib.h>

#include <algorithm>
#include <optional>

#include "platform/Text.hpp"
#include "sessions/TerminalModel.hpp"

namespace tarvish::PromptBlocks {

namespace {

constexpr int ruleMinimum = 12;           // "─" or "━" characters that make a rule row
constexpr std::size_t longMessage = 11;   // longer messages match by a longer piece of a row
constexpr std::size_t matchPiece = 40;    // characters of a row compared against a message
constexpr double leftOutset = 6;          // the body starts this far left of the first cell
constexpr double widthOutset = 14;        // and is this much wider than its cells
constexpr double rightMargin = 4;         // it never comes closer to the right edge
constexpr double barWidth = 2.5;
constexpr double barInset = 3;

using Chars = std::u32string;

Chars chars(const std::string& row) {
    Chars out;
    const std::string valid = Text::isValidUtf8(row) ? row : Text::validUtf8(row);
    for (const char* p = valid.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        out.push_back(c == 0 ? U' ' : static_cast<char32_t>(c));
    }
    return out;
}


bool isRule(const Chars& row) {
    return std::count_if(row.begin(), row.end(), [](char32_t c) { return c == U'─' || c == U'━'; }) >= ruleMinimum;
}

struct Rows {
    std::vector<Chars> text;
    int boxFrom = -1, boxTo = -1;  // the input box, both rows included; -1 when there is none
    bool inBox(int r) const { return boxFrom >= 0 && r >= boxFrom && r <= boxTo; }
};

Rows read(const Screen& screen) {
    Rows rows;
    for (const auto& row : screen.model.visibleRows(screen.scrolledBack)) rows.text.push_back(chars(row));
    std::vector<int> rules;
    for (std::size_t i = 0; i < rows.text.size(); ++i)
        if (isRule(rows.text[i])) rules.push_back(static_cast<int>(i));
    if (rules.size() >= 2) {
        rows.boxFrom = rules[rules.size() - 2];
        rows.boxTo = rules.back();
    }
    return rows;
}

// A real background colour: a palette entry or a direct colour, not the terminal's default.
std::optional<TerminalColor> realBackground(const Screen& screen, int row, int col) {
    if (col >= screen.model.cols()) return std::nullopt;
    TerminalCell cell = screen.model.cell(row, col, screen.scrolledBack);
    if (cell.background.kind == TerminalColor::Kind::standard) return std::nullopt;
    return cell.background;
}

std::size_t firstNonSpace(const Chars& row) {
    std::size_t g = 0;
    while (g < row.size() && row[g] == U' ') ++g;
    return g;
}

std::string normalised(const Chars& text) {
    std::string out, word;
    for (char32_t c : text) {
        if (g_unichar_isspace(static_cast<gunichar>(c))) {
            if (!word.empty()) out += (out.empty() ? "" : " ") + word;
            word.clear();
        } else {
            char buf[6];
            word.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(c), buf)));
        }
    }
    if (!word.empty()) out += (out.empty() ? "" : " ") + word;
    return out;
}

// A row's words: without leading spaces, without a leading glyph or bullet and its space.
std::string words(const Chars& row) {
    Chars rest(row.begin() + static_cast<std::ptrdiff_t>(firstNonSpace(row)), row.end());
    if (rest.size() >= 2 && !g_unichar_isalnum(static_cast<gunichar>(rest[0])) && rest[1] == U' ') rest.erase(0, 2);
    return normalised(rest);
}

// Characters here are code points: the screen's rows hold one per cell, and counting grapheme
// clusters for every row of every frame would cost more than the whole draw.
std::size_t count(const std::string& text) { return static_cast<std::size_t>(g_utf8_strlen(text.c_str(), -1)); }
std::string prefix(const std::string& text, std::size_t n) {
    if (count(text) <= n) return text;
    const char* end = g_utf8_offset_to_pointer(text.c_str(), static_cast<glong>(n));
    return text.substr(0, static_cast<std::size_t>(end - text.c_str()));
}

bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// A row's words with what every comparison needs of them, worked out once per row: the text
// finder compares each row with every message, and messages can be long.
struct RowWords {
    explicit RowWords(std::string text)
        : w(std::move(text)), length(count(w)), piece(length > longMessage ? prefix(w, matchPiece) : "") {}
    // Cheap tests first: most messages differ in their first bytes.
    bool matches(const std::string& m) const {
        if (m == w) return true;
        if (startsWith(m, w)) {
            const std::size_t mn = count(m);
            if (mn > longMessage ? length > longMessage : length >= mn) return true;
        }
        return !piece.empty() && startsWith(m, piece);
    }
    std::string w;
    std::size_t length;
    std::string piece;  // the first 40 characters, when the words are longer than 11
};

int lastIndex(const Chars& row) { return static_cast<int>(row.size()) - 1; }

}  // namespace

std::vector<std::string> normalise(const std::vector<std::string>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages)
        if (auto n = normalised(chars(m)); !n.empty()) out.push_back(std::move(n));
    return out;
}

namespace {

// Claude Code's menus (trusting the folder, a permission, a multiple choice) point at the chosen
// line with the same glyph: "❯ 1. Yes, proceed". A numbered choice after the glyph is no prompt.
bool menuChoice(const Chars& row, std::size_t at) {
    std::size_t digits = 0;
    while (at + digits < row.size() && row[at + digits] >= U'0' && row[at + digits] <= U'9') ++digits;
    return digits > 0 && at + digits + 1 < row.size() && row[at + digits] == U'.' && row[at + digits + 1] == U' ';
}

}  // namespace

std::vector<PromptBlock> userBlocks(const Screen& screen) {
    const Rows rows = read(screen);
    const int count = static_cast<int>(rows.text.size());
    std::vector<PromptBlock> out;
    for (int r = 0; r < count; ++r) {
        if (rows.inBox(r)) continue;
        const Chars& row = rows.text[static_cast<std::size_t>(r)];
        const std::size_t g = firstNonSpace(row);
        if (g + 1 >= row.size() || (row[g] != U'❯' && row[g] != U'>') || row[g + 1] != U' ') continue;
        if (menuChoice(row, g + 2)) continue;  // the cursor of one of Claude Code's menus
        const int gc = static_cast<int>(g);
        const auto colour = realBackground(screen, r, gc);
        if (!colour && row[g] == U'>') continue;  // a ">" on the default background is no prompt
        PromptBlock block{r, r, gc, lastIndex(row)};
        for (int k = r + 1; k < count; ++k) {
            const Chars& next = rows.text[static_cast<std::size_t>(k)];
            if (rows.inBox(k) || next.empty()) break;
            if (colour) {
                if (realBackground(screen, k, gc) != colour) break;
            } else {
                const std::size_t indent = g + 2;
                if (next.size() <= indent) break;
                if (std::any_of(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(indent),
                                [](char32_t c) { return c != U' '; }) || next[indent] == U' ')
                    break;
            }
            block.lastRow = k;
            block.endCol = std::max(block.endCol, lastIndex(next));
        }
        out.push_back(block);
        r = block.lastRow;
    }
    return out;
}

std::vector<PromptBlock> blocks(const std::vector<std::string>& messages, const Screen& screen) {
    const Rows rows = read(screen);
    const int count = static_cast<int>(rows.text.size());
    std::vector<PromptBlock> out;
    for (int v = 0; v < count; ++v) {
        if (rows.inBox(v)) continue;
        const Chars& row = rows.text[static_cast<std::size_t>(v)];
        const RowWords w(words(row));
        if (w.length < 2) continue;
        auto m = std::find_if(messages.begin(), messages.end(), [&w](const std::string& msg) { return w.matches(msg); });
        if (m == messages.end()) continue;
        const std::size_t start = firstNonSpace(row);
        PromptBlock block{v, v, start < row.size() ? static_cast<int>(start) : 0, lastIndex(row)};
        for (int n = v + 1; n < count; ++n) {
            if (rows.inBox(n)) break;
            const Chars& next = rows.text[static_cast<std::size_t>(n)];
            const std::string nw = words(next);
            if (nw.empty() || m->find(prefix(nw, matchPiece)) == std::string::npos) break;
            block.lastRow = n;
            block.endCol = std::max(block.endCol, lastIndex(next));
        }
        out.push_back(block);
        v = block.lastRow;
    }
    return out;
}

std::vector<PromptBlock> find(const std::vector<std::string>& messages, const Screen& screen) {
    return messages.empty() ? userBlocks(screen) : blocks(messages, screen);
}

Highlight highlight(const PromptBlock& block, double cw, double ch, double width) {
    const double x = block.startCol * cw - leftOutset;
    const double top = block.firstRow * ch;
    const double height = (block.lastRow - block.firstRow + 1) * ch;
    const double wide = (block.endCol - block.startCol + 1) * cw + widthOutset;
    Highlight h;
    h.body = {x, top + 1, std::min(width - x - rightMargin, wide), height - 2};
    h.bar = {x, h.body.y + barInset, barWidth, h.body.height - 2 * barInset};
    return h;
}

}  // namespace tarvish::PromptBlocks
