// Claude Code's screen around its input box: the working line, the rows the chat covers, and
// where the select-and-ask layer may not select because of them.
#include <gtest/gtest.h>

#include "sessions/ClaudeScreen.hpp"
#include "sessions/Session.hpp"

namespace tarvish::test {
namespace {

TEST(ClaudeScreen, CoverRowsTable) {
    std::string rule;
    for (int i = 0; i < 20; ++i) rule += "\u2500";
    struct Row {
        const char* name;
        std::vector<std::string> rows;
        std::optional<std::pair<int, int>> cover;
        std::optional<std::string> word;
        bool coveredWhileActive = false;  // the chat covers it only with a working line shown
    };
    const std::vector<Row> rows{
        {"a working line, a held message, the box",
         {"", "", "", "\u273B Working\u2026 (12s \u00B7 esc to interrupt)", "", "\u276F held", "  \u23BF  Queued", "", rule, "\u276F ", rule},
         std::make_pair(3, 4), "Working\u2026", true},
        {"thinking", {"\u25CF done", "", "\u273B Thinking\u2026 (3s)", "", rule, "\u276F ", rule}, std::make_pair(2, 1), "Thinking\u2026", true},
        {"no working line", {"\u25CF text", "", "", rule, "\u276F ", rule}, std::make_pair(1, 0), std::nullopt},
        {"a bullet of Claude's is no working line", {"\u25CF \u2022 a bullet\u2026 with dots", "", rule, "\u276F ", rule}, std::make_pair(0, 0),
         std::nullopt},
        {"one rule row: nothing covered", {"\u273B Working\u2026", rule, "\u276F "}, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClaudeScreen::coverRows(row.rows), row.cover);
        auto line = ClaudeScreen::workingLine(row.rows);
        EXPECT_EQ(line ? std::optional<std::string>(line->word) : std::nullopt, row.word);
        EXPECT_EQ(ClaudeScreen::coveredNow(row.rows, true), row.coveredWhileActive ? row.cover : std::nullopt);
        EXPECT_EQ(ClaudeScreen::coveredNow(row.rows, false), std::nullopt) << "nothing while Claude Code isn't running";
    }
    std::vector<std::string> far{"\u273B Working\u2026"};
    for (int i = 0; i < 15; ++i) far.push_back("");
    far.insert(far.end(), {rule, "\u276F ", rule});
    EXPECT_FALSE(ClaudeScreen::workingLine(far)) << "more than 14 rows above the box";
}

// Where the select-and-ask layer may not select: under the chat while it covers the terminal
// (down to 4 points under the rows it covers), else the top 4 points; anywhere while the bubbles
// are off.
TEST(ClaudeScreen, TheSelectLayerIsBlockedWhereTheChatCovers) {
    std::string rule;
    for (int i = 0; i < 20; ++i) rule += "\u2500";
    const std::vector<std::string> working{"", "", "", "\u273B Working\u2026 (12s \u00B7 esc to interrupt)", "", rule, "\u276F ", rule};
    const std::vector<std::string> idle{"\u25CF Done.", "", "", "\u273B Churned for 8s", "", rule, "\u276F ", rule};
    struct Case {
        const char* name;
        double y;
        bool bubbles, active;
        const std::vector<std::string>* rows;
        bool blocked;
    };
    const double cell = 20;
    const std::vector<Case> cases{
        {"bubbles off", 0, false, true, &working, false},
        {"top edge, Claude Code not running", 3, true, false, &working, true},
        {"under the top edge, not running", 5, true, false, &working, false},
        {"under the chat's rows", 63, true, true, &working, true},
        {"past the chat's rows and their edge", 65, true, true, &working, false},
        {"idle in its box: the top edge", 3, true, true, &idle, true},
        {"idle in its box: the terminal is free", 30, true, true, &idle, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Session::hoverBlockedAt(c.y, c.bubbles, c.active, *c.rows, cell), c.blocked) << c.name;
}

}  // namespace
}  // namespace tarvish::test
