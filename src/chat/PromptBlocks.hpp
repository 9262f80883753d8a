#pragma once
// PromptBlocks finds the user's own prompts among the terminal rows on screen, so that the
// bubble layer over the terminal can give each a soft blue highlight. Two finders: by the
// user's message texts from the session's transcript (when any are known), and otherwise by
// Claude Code's prompt glyph at the start of a row. Claude Code's input box (the rows between
// the last two rule rows) never holds a block. Also the geometry of one highlight.
// Pure functions over a TerminalModel; main thread (the model is the terminal's).
#include <string>
#include <vector>

namespace tarvish {

class TerminalModel;

struct PromptBlock {
    int firstRow = 0, lastRow = 0;  // visible rows, 0 = the top row shown
    int startCol = 0, endCol = 0;   // character positions in the rows' text; endCol is covered
    bool operator==(const PromptBlock&) const = default;
};

namespace PromptBlocks {

// Messages as the text finder compares them: split at white space, joined by single spaces,
// empty ones dropped, order kept. Done once per transcript, not per frame.
std::vector<std::string> normalise(const std::vector<std::string>& messages);

// The rows as the screen shows them `scrolledBack` lines up (0: the live screen).
struct Screen {
    const TerminalModel& model;
    int scrolledBack = 0;
};

// Blocks started by Claude Code's prompt glyph ("❯", or ">" on a coloured cell).
std::vector<PromptBlock> userBlocks(const Screen& screen);
// Blocks of rows that show one of these (normalised) messages.
std::vector<PromptBlock> blocks(const std::vector<std::string>& normalisedMessages, const Screen& screen);
// The one the drawing uses: by text when messages are known, else by glyph.
std::vector<PromptBlock> find(const std::vector<std::string>& normalisedMessages, const Screen& screen);

// The highlight of one block in a layer `width` wide whose rows start at the top, cells of
// cw × ch: the rounded body and the bar along its left edge. Origin top-left, y downwards.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};
struct Highlight {
    Rect body;  // corner radius bodyRadius
    Rect bar;   // corner radius barRadius
    bool operator==(const Highlight&) const = default;
};
constexpr double bodyRadius = 9;
constexpr double barRadius = 1.25;
Highlight highlight(const PromptBlock& block, double cw, double ch, double width);

}  // namespace PromptBlocks

}  // namespace tarvish
