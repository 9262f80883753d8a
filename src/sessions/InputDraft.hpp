#pragma once
// InputDraft reads what the user typed but has not sent in Claude Code's input box, from the
// terminal's cells. Claude Code draws the box as a rule row, the prompt row (a glyph, a space,
// the text), continuation rows indented by two, and another rule row; an empty box may show a
// faint hint, whose first letter sits under the drawn caret (an inverse cell that is not faint).
// The reader finds the box between the last two rule rows, turns the hint into blanks, undoes
// Claude Code's soft wrapping (a row ends where the next word no longer fit; a word longer than
// a row is cut at the row's end) and keeps the line breaks the user typed.
//
// Widths are counted in terminal columns, so wide glyphs (中, ✅) wrap as Claude Code wraps them.
// Pure functions; any thread.
#include <string>
#include <vector>

namespace tarvish::InputDraft {

// One screen cell.
struct Cell {
    std::string ch = " ";   // the cell's character (UTF-8); "" for the right half of a wide glyph
    bool dim = false;       // drawn faint
    bool inverse = false;   // drawn inverse (Claude Code's caret)
};
using Row = std::vector<Cell>;

// The cells of one row written as plain text (one cell per character; a wide glyph must be
// followed by a "" cell where the screen has one).
Row cellsOf(const std::string& text, bool dim = false);

// The draft, or the empty text when the box is empty or not on screen. `cols` is the
// terminal's width.
std::string read(const std::vector<Row>& rows, int cols);

// Whether a row is a rule: at least 12 of its characters are box-drawing lines (─ or ━).
bool isRule(const std::vector<std::string>& characters);
bool isRuleText(const std::string& row);

// The keys that empty Claude Code's input box holding a draft of `rows` rows: Ctrl-U,
// 2 × rows + 1 times (each Ctrl-U clears one line; a row may be two lines to the line editor).
std::string eraseKeys(int rows);

// The rules of the reader and of the erase checked on made-up screens; one sentence per broken rule, empty when
// all hold. The `--check-draft` mode prints them.
std::vector<std::string> selfCheck();

}  // namespace tarvish::InputDraft
