#pragma once
// The select overlay's records and its pure geometry: the block the core script found under the
// pointer (HoverBlock), a selection kept in buffer rows (HoverSel), its outline and handle bars
// (HoverGeo), where the bar of buttons, the ask panel and the answer card go (HoverPlace), and
// what dragging a handle does to a selection (HoverGeo::drag). Rectangles are in the overlay's
// own coordinates: logical pixels, origin at the top left of the terminal's first cell, y down.
// Pure; any thread.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvish {

struct HoverRect {
    double x = 0, y = 0, width = 0, height = 0;
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool contains(double px, double py) const { return px >= x && px <= maxX() && py >= y && py <= maxY(); }
    // Grown by d on every side (shrunk when d < 0).
    HoverRect grown(double d) const { return {x - d, y - d, width + 2 * d, height + 2 * d}; }
    bool operator==(const HoverRect&) const = default;
};

struct HoverSize {
    double width = 0, height = 0;
    bool operator==(const HoverSize&) const = default;
};

// One terminal cell.
using HoverCell = HoverSize;

// The block of text under the pointer, rows counted on the visible screen from 0 at the top.
struct HoverBlock {
    std::string kind;  // "step", "reply", "output", "code", "url", "path", … or any other word
    int startRow = 0, startCol = 0, endRow = 0, endCol = 0;  // inclusive
    std::string text;
    std::string label;
    bool operator==(const HoverBlock&) const = default;

    // All seven keys with their JSON types, or none; extra keys are ignored.
    static std::optional<HoverBlock> decode(const std::string& json);
};

// A selection, in buffer rows (visible row + the top visible row when it was made).
struct HoverSel {
    int sr = 0, sc = 0, er = 0, ec = 0;
    std::string kind, label, text;
    int wrapWidth = 0;  // the width the terminal wrapped the text at; 0 when not wrapped
    bool adjusted = false;
    bool operator==(const HoverSel&) const = default;

    static HoverSel fromBlock(const HoverBlock& block, int top, int columns);
    bool sameRange(const HoverSel& o) const { return sr == o.sr && sc == o.sc && er == o.er && ec == o.ec; }
};

enum class HoverButtonStyle { column, grid, row, below };

namespace HoverGeo {

// The outline: none when nothing of it can be drawn.
std::optional<HoverRect> rect(const HoverSel& sel, const std::vector<std::string>& rows, int top, HoverCell cell);

struct Handles {
    HoverRect start, end;
};
Handles handles(const HoverSel& sel, int top, HoverCell cell);

// The buffer cell a handle dropped at (px, py) stands for: the row under it (clamped to the
// screen), the column rounded to the nearest cell boundary.
struct DragPoint {
    int row = 0, col = 0;
};
DragPoint dragPoint(double px, double py, int top, int visibleRows, HoverCell cell);

// The selection after a handle was dragged to (px, py), or none when nothing of the new range
// is on screen. rangeText(first, startCol, last, endCol) gives the text of visible rows.
using RangeText = std::function<std::string(int first, int startCol, int last, int endCol)>;
std::optional<HoverSel> drag(const HoverSel& sel, bool startHandle, double px, double py, int top, int visibleRows,
                             HoverCell cell, int columns, const RangeText& rangeText);

}  // namespace HoverGeo

namespace HoverPlace {

// The fitted size of the bar of buttons in each style.
struct Sizes {
    HoverSize column, grid, row, below;
    HoverSize of(HoverButtonStyle s) const;
};

struct Layout {
    HoverRect card;
    std::optional<HoverRect> tab;
    HoverRect panel;  // where the bar goes
    HoverButtonStyle style = HoverButtonStyle::below;
    bool operator==(const Layout&) const = default;
};

// Whether every visible row of first…last (rows outside the screen count as blank) holds only
// spaces from column `col` on.
bool emptyFrom(const std::vector<std::string>& rows, int col, int first, int last);

// Where the card, its tab and the bar go for a selection outlined by `text` whose rows are
// firstRow…lastRow on screen (either may lie off it), in `bounds`.
Layout layout(HoverRect text, const std::vector<std::string>& rows, int firstRow, int lastRow, HoverCell cell,
              HoverSize bounds, const Sizes& sizes);

// The answer card of this size beside `around`.
HoverRect answer(HoverSize size, HoverRect around, HoverSize bounds);

// The ask panel of this (fitted) size beside a locked selection's layout.
HoverRect askPanel(HoverSize size, const Layout& layout, HoverSize bounds);

}  // namespace HoverPlace

// Counts code points of UTF-8 text, the columns of a row.
std::vector<char32_t> hoverScalars(const std::string& utf8);

}  // namespace tarvish
