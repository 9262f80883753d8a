#include "sessions/ClaudeScreen.hpp"

#include <glib.h>

#include <algorithm>

#include "platform/Text.hpp"

namespace tarvish::ClaudeScreen {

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

std::optional<WorkingLine> workingLine(const std::vector<std::string>& rows) {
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

std::optional<std::pair<int, int>> coverRows(const std::vector<std::string>& rows) {
    auto top = boxTop(rows);
    if (!top) return std::nullopt;
    if (auto line = workingLine(rows)) return std::make_pair(line->row, std::max(0, *top - line->row - 1));
    return std::make_pair(std::max(0, *top - 2), 0);
}

std::optional<std::pair<int, int>> coveredNow(const std::vector<std::string>& rows, bool claudeActive) {
    // Covered only while Claude works: Claude Code idle in its tab (no working line over its
    // input box) leaves the terminal, and the highlights of the user's prompts, in view.
    if (!claudeActive || !workingLine(rows)) return std::nullopt;
    return coverRows(rows);
}

}  // namespace tarvish::ClaudeScreen
