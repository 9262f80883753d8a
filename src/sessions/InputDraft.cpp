#include "sessions/InputDraft.hpp"

#include <algorithm>
#include <optional>

namespace tarvish::InputDraft {

namespace {

constexpr int ruleMinimum = 12;                 // box-drawing characters that make a rule row
constexpr const char* noBreakSpace = "\u00a0";  // Claude Code puts one after the box glyph

bool isLine(const std::string& ch) { return ch == "\u2500" || ch == "\u2501"; }
bool isBlank(const std::string& ch) { return ch.empty() || ch == " " || ch == noBreakSpace; }
bool isGlyph(const std::string& ch) { return ch == "\u276F" || ch == "!" || ch == ">"; }
bool isSpaceChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// One box row after the glyph column, as characters with the columns each takes.
struct Line {
    struct Char {
        std::string ch;  // may hold combining marks after the first code point
        int width = 1;
    };
    std::vector<Char> chars;

    std::string text() const {
        std::string out;
        for (const auto& c : chars) out += c.ch;
        return out;
    }
    int columns() const {
        int n = 0;
        for (const auto& c : chars) n += c.width;
        return n;
    }
    // Columns of the first word, none when the line has no word.
    std::optional<int> firstWordColumns() const {
        size_t i = 0;
        while (i < chars.size() && chars[i].ch == " ") ++i;
        if (i == chars.size()) return std::nullopt;
        int n = 0;
        for (; i < chars.size() && chars[i].ch != " "; ++i) n += chars[i].width;
        return n;
    }
    // Columns of the last word, 0 when the line ends in a space or is empty.
    int lastWordColumns() const {
        int n = 0;
        for (size_t i = chars.size(); i > 0 && chars[i - 1].ch != " "; --i) n += chars[i - 1].width;
        return n;
    }
};

// The cells of a row from column `from` on as a Line; dim cells, the caret over a dim hint and
// no-break spaces become blanks; trailing white space is removed.
Line lineOf(const Row& row, size_t from) {
    Line line;
    for (size_t c = from; c < row.size(); ++c) {
        const Cell& cell = row[c];
        if (cell.ch.empty()) {
            // The right half of a wide glyph: one more column for the glyph before it.
            if (!line.chars.empty()) ++line.chars.back().width;
            continue;
        }
        const bool hint = cell.dim || (cell.inverse && c + 1 < row.size() && row[c + 1].dim);
        line.chars.push_back({hint || cell.ch == noBreakSpace ? std::string(" ") : cell.ch, 1});
    }
    while (!line.chars.empty()) {
        const std::string& ch = line.chars.back().ch;
        if (ch.size() == 1 && isSpaceChar(ch[0])) line.chars.pop_back();
        else break;
    }
    return line;
}

bool blankText(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

std::string inQuotes(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    static const char* hex = "0123456789ABCDEF";
                    out += "\\u{";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                    out += "}";
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out + "\"";
}

}  // namespace

Row cellsOf(const std::string& text, bool dim) {
    Row row;
    for (size_t pos = 0; pos < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        Cell cell;
        cell.ch = text.substr(pos, len);
        cell.dim = dim;
        row.push_back(cell);
        pos += len;
    }
    return row;
}

bool isRule(const std::vector<std::string>& characters) {
    return std::count_if(characters.begin(), characters.end(), isLine) >= ruleMinimum;
}

bool isRuleText(const std::string& row) {
    std::vector<std::string> chars;
    for (const Cell& c : cellsOf(row)) chars.push_back(c.ch);
    return isRule(chars);
}

std::string read(const std::vector<Row>& rows, int cols) {
    std::vector<size_t> rules;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<std::string> chars;
        for (const Cell& c : rows[r]) chars.push_back(c.ch);
        if (isRule(chars)) rules.push_back(r);
    }
    if (rules.size() < 2) return {};
    const size_t a = rules[rules.size() - 2];
    const size_t b = rules.back();
    if (b - a < 2) return {};

    const Row& first = rows[a + 1];
    auto glyphAt = std::find_if(first.begin(), first.end(), [](const Cell& c) { return !isBlank(c.ch); });
    if (glyphAt == first.end() || !isGlyph(glyphAt->ch)) return {};
    const auto k = static_cast<size_t>(glyphAt - first.begin());
    const bool shellMode = glyphAt->ch == "!";

    std::vector<Line> lines;
    for (size_t r = a + 1; r < b; ++r) lines.push_back(lineOf(rows[r], k + 2));
    while (lines.size() >= 2 && lines.back().chars.empty()) lines.pop_back();
    if (std::all_of(lines.begin(), lines.end(), [](const Line& l) { return blankText(l.text()); })) return {};

    // Claude Code wraps words at this width; a word longer than a row is cut at the last column.
    const int width = cols - static_cast<int>(k) - 3;
    std::string out = shellMode ? "!" : "";
    out += lines[0].text();
    for (size_t i = 1; i < lines.size(); ++i) {
        const Line& p = lines[i - 1];
        const Line& r = lines[i];
        const int pc = p.columns();
        std::string separator = "\n";
        if (auto w = r.firstWordColumns()) {
            // A full row whose last word and the next row's first word together are longer than
            // a row: one word too long for a row, cut at the row's end (a word that fits a row is
            // moved to the next row whole).
            const bool cutWord = pc >= width - 1 && p.lastWordColumns() + *w > width + 1;
            if (cutWord) separator = "";
            else if (width < pc + *w + 1) separator = " ";
        }
        out += separator + r.text();
    }
    return out;
}

std::string eraseKeys(int rows) { return std::string(static_cast<size_t>(2 * std::max(rows, 0) + 1), '\x15'); }

std::vector<std::string> selfCheck() {
    constexpr int cols = 40;
    std::string rule;
    for (int i = 0; i < cols; ++i) rule += "\u2500";

    struct Case {
        std::string name;
        std::vector<Row> box;  // the rows between the rules
        bool noScreen = false;
        std::string want;
    };
    auto row = [](const std::string& text) { return cellsOf(text); };
    Row hint = cellsOf("\u276F ");
    for (Cell c : cellsOf("Try \"fix lint errors\"", true)) hint.push_back(c);
    Row caretOnHint = cellsOf("\u276F ");
    {
        Row rest = cellsOf("ress up to edit queued messages", true);
        Cell p;
        p.ch = "P";
        p.inverse = true;
        caretOnHint.push_back(p);
        caretOnHint.insert(caretOnHint.end(), rest.begin(), rest.end());
    }
    std::string longWord(37, 'x');

    const std::vector<Case> cases = {
        {"the grey hint is not a draft", {hint}, false, ""},
        {"the caret over the hint's first letter is not a draft", {caretOnHint}, false, ""},
        {"one line", {row("\u276F hello draft")}, false, "hello draft"},
        {"Enter between lines", {row("\u276F first line"), row("  second line")}, false, "first line\nsecond line"},
        {"a wrapped line",
         {row("\u276F word word word word word word word"), row("  word word")},
         false,
         "word word word word word word word word word"},
        {"a long word cut at the row's end", {row("\u276F " + longWord + "x"), row("  yz")}, false, longWord + "xyz"},
        {"empty box", {row("\u276F ")}, false, ""},
        {"no box at all (a prompt or picker is up)", {}, true, ""},
        {"bash mode", {row("! ls -la")}, false, "!ls -la"},
    };

    std::vector<std::string> failures;
    for (const auto& c : cases) {
        std::vector<Row> screen;
        if (!c.noScreen) {
            screen.push_back(cellsOf(rule));
            screen.insert(screen.end(), c.box.begin(), c.box.end());
            screen.push_back(cellsOf(rule));
        }
        std::string got = read(screen, cols);
        if (got != c.want) failures.push_back(c.name + ": got " + inQuotes(got) + ", want " + inQuotes(c.want));
    }
    // The erase of a two-row draft is 2 × rows + 1 Ctrl-U, and nothing else.
    if (eraseKeys(2) != std::string(5, '\x15')) failures.push_back("two rows need five Ctrl-U");
    return failures;
}

}  // namespace tarvish::InputDraft
