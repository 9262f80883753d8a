#include "sessions/TerminalModel.hpp"

#include <vterm.h>

#include <algorithm>

namespace tarvish {
namespace {

constexpr uint32_t wideRightHalf = 0xFFFFFFFF;
constexpr uint32_t noBreakSpace = 0xA0;
constexpr unsigned faintFont = 9;  // where the scanner puts SGR 2

// Row text reads NUL and no-break space as plain spaces (`plain`); a cell keeps its character.
void appendUtf8(std::string& out, uint32_t cp, bool plain = true) {
    if (cp == 0 || (plain && cp == noBreakSpace)) cp = ' ';
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += "\xEF\xBF\xBD";
    }
}

void trimRight(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
}

TerminalColor colorOf(const VTermColor& c, bool foreground) {
    TerminalColor out;
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return out;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        out.kind = TerminalColor::Kind::palette;
        out.index = c.indexed.idx;
    } else {
        out.kind = TerminalColor::Kind::rgb;
        out.red = c.rgb.red;
        out.green = c.rgb.green;
        out.blue = c.rgb.blue;
    }
    return out;
}

}  // namespace

struct TerminalModel::Callbacks {
    static int pushLine(int cols, const VTermScreenCell* cells, void* user) {
        auto* self = static_cast<TerminalModel*>(user);
        ++self->pushes_;
        if (self->dropPushes_ > 0) {
            --self->dropPushes_;
            return 1;
        }
        if (self->scrollbackLimit_ == 0) return 1;
        Line line;
        line.reserve(static_cast<size_t>(cols));
        for (int c = 0; c < cols; ++c) line.push_back(cells[c].chars[0]);
        self->pushScrollback(std::move(line));
        return 1;
    }

    // The screen grew taller: the newest scrolled-off line comes back at the top.
    static int popLine(int cols, VTermScreenCell* cells, void* user) {
        auto* self = static_cast<TerminalModel*>(user);
        if (self->scrollback_.empty()) return 0;
        Line line = std::move(self->scrollback_.back());
        self->scrollback_.pop_back();
        for (int c = 0; c < cols; ++c) {
            VTermScreenCell& cell = cells[c];
            cell = VTermScreenCell{};
            cell.width = 1;
            cell.fg.type = VTERM_COLOR_DEFAULT_FG;
            cell.bg.type = VTERM_COLOR_DEFAULT_BG;
            uint32_t cp = c < static_cast<int>(line.size()) ? line[static_cast<size_t>(c)] : 0;
            if (cp == wideRightHalf) {
                cell.chars[0] = wideRightHalf;
            } else {
                cell.chars[0] = cp;
                if (c + 1 < static_cast<int>(line.size()) && line[static_cast<size_t>(c) + 1] == wideRightHalf)
                    cell.width = 2;
            }
        }
        return 1;
    }

    static int setTermProp(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<TerminalModel*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_.visible = val->boolean;
        return 1;
    }

    static int moveCursor(VTermPos pos, VTermPos, int visible, void* user) {
        auto* self = static_cast<TerminalModel*>(user);
        self->cursor_.row = pos.row;
        self->cursor_.col = pos.col;
        self->cursor_.visible = visible != 0;
        return 1;
    }
};

namespace {

// libvterm answers queries (DA1, DSR...) through its output callback. The real answers come
// from VTE through the pty; a second set would reach the program twice, so these are dropped.
void discardOutput(const char*, size_t, void*) {}

const VTermScreenCallbacks screenCallbacks = {
    nullptr,                                    // damage
    nullptr,                                    // moverect
    &TerminalModel::Callbacks::moveCursor,      // movecursor
    &TerminalModel::Callbacks::setTermProp,     // settermprop
    nullptr,                                    // bell
    nullptr,                                    // resize
    &TerminalModel::Callbacks::pushLine,        // sb_pushline
    &TerminalModel::Callbacks::popLine,         // sb_popline
};

}  // namespace

TerminalModel::TerminalModel(int rows, int cols, size_t scrollbackLines)
    : rows_(std::max(1, rows)), cols_(std::max(1, cols)), scrollbackLimit_(scrollbackLines) {
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &discardOutput, nullptr);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &screenCallbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    scanner_.onTitle = [this](const std::string& t) {
        title_ = t;
        titleChanged.emit(t);
    };
    scanner_.onDirectory = [this](const std::string& d) { directoryReported.emit(d); };
}

TerminalModel::~TerminalModel() { vterm_free(vt_); }

namespace {

// A run shorter than this is fed as it is: fast-forwarding pays only over many lines.
constexpr size_t fastForwardMinimum = 4096;

bool isPlain(char c) { return (c >= 0x20 && c <= 0x7e) || c == '\r' || c == '\n'; }

}  // namespace

void TerminalModel::write(std::string_view bytes) {
    if (!fastForward_ || bytes.size() < fastForwardMinimum) return feed(bytes);
    // Feed everything up to the next long plain run as usual, the run itself through
    // writePlain when nothing of a sequence is pending.
    size_t done = 0, i = 0;
    while (i < bytes.size()) {
        if (!isPlain(bytes[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < bytes.size() && isPlain(bytes[end])) ++end;
        if (end - i >= fastForwardMinimum) {
            feed(bytes.substr(done, i - done));
            // The run may begin with the end of a sequence ("[41m" after an ESC): its first
            // line then goes through the scanner too.
            size_t start = i;
            if (!scanner_.inGround()) {
                size_t crlf = bytes.substr(0, end).find("\r\n", i);
                start = crlf == std::string_view::npos ? end : crlf + 2;
                feed(bytes.substr(i, start - i));
            }
            if (scanner_.inGround() && scanner_.plainText())
                writePlain(bytes.substr(start, end - start));
            else
                feed(bytes.substr(start, end - start));
            done = end;
        }
        i = end;
    }
    feed(bytes.substr(done));
}

void TerminalModel::feed(std::string_view bytes) {
    if (bytes.empty()) return;
    scratch_.clear();
    scanner_.scan(bytes, scratch_);
    feedRaw(scratch_);
}

void TerminalModel::feedRaw(std::string_view bytes) {
    if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void TerminalModel::pushScrollback(Line line) {
    while (!line.empty() && (line.back() == 0 || line.back() == ' ')) line.pop_back();
    scrollback_.push_back(std::move(line));
    ++linesPushed_;
    if (scrollback_.size() > scrollbackLimit_) scrollback_.pop_front();
}

TerminalModel::Line TerminalModel::screenLine(int row) const {
    Line line;
    line.reserve(static_cast<size_t>(cols_));
    VTermScreenCell cell;
    for (int c = 0; c < cols_; ++c)
        line.push_back(vterm_screen_get_cell(screen_, VTermPos{row, c}, &cell) ? cell.chars[0] : 0);
    return line;
}

// A run of printable ASCII, CR and LF, with nothing of a sequence pending and the scanner sure
// that each byte prints as itself (ASCII shifted in, autowrap on, insert off). It is cut into
//   head:   line by line up to a CR LF that scrolled the screen, fed to libvterm;
//   middle: whole lines, each LF right after a CR, never fed;
//   tail:   the last lines, holding more than a screenful of line feeds, fed to libvterm.
// The middle is skipped only when the head's last line feed was seen to scroll the whole
// primary screen by one line (libvterm pushed a line, and the cursor is on the bottom row in
// column 0): the scroll region is then the full screen, and every later line feed scrolls it
// too. Then the middle's lines only ever land on the bottom row and scroll off before the tail
// ends, so the screen at the end is the tail's alone, as it would have been. The ring gets what
// libvterm would have pushed: the screen's upper rows as they are now, then the middle's rows
// (simulated: CR to column 0, each character in the next cell, a wrap after the last column,
// LF to a new row), and libvterm's pushes of the now stale upper rows during the tail are
// dropped.
void TerminalModel::writePlain(std::string_view run) {
    if (rows_ < 2 || cols_ < 2) return feedRaw(run);
    // The tail starts after a CR LF and holds more than a screenful of line feeds.
    size_t tailStart = std::string_view::npos;
    int feeds = 0;
    for (size_t k = run.size(); k-- > 1;) {
        if (run[k] != '\n') continue;
        if (++feeds > rows_ && run[k - 1] == '\r') {
            tailStart = k + 1;
            break;
        }
    }
    if (tailStart == std::string_view::npos) return feedRaw(run);
    // The head: line by line until a line feed scrolled the whole screen (a screenful of lines
    // at most, so that a scroll region or the alternate screen gives up soon).
    size_t fed = 0;
    bool scrolling = false;
    for (int tries = 0; tries <= rows_ && !scrolling; ++tries) {
        size_t crlf = run.find("\r\n", fed);
        if (crlf == std::string_view::npos || crlf + 2 >= tailStart) break;
        feedRaw(run.substr(fed, crlf + 1 - fed));
        pushes_ = 0;
        feedRaw(run.substr(crlf + 1, 1));
        fed = crlf + 2;
        scrolling = pushes_ == 1 && cursor_.row == rows_ - 1 && cursor_.col == 0;
    }
    if (!scrolling) return feedRaw(run.substr(fed));
    std::string_view middle = run.substr(fed, tailStart - fed);
    // Every line feed of the middle comes right after a CR (found with find, which runs far
    // faster than a look at each byte); the same pass counts the lines.
    std::uint64_t lines = 0;
    for (size_t k = middle.find('\n'); k != std::string_view::npos; k = middle.find('\n', k + 1)) {
        if (k == 0 || middle[k - 1] != '\r') return feedRaw(run.substr(fed));
        ++lines;
    }
    linesFastForwarded_ += lines;
    if (scrollbackLimit_ > 0) {
        for (int r = 0; r < rows_ - 1; ++r) pushScrollback(screenLine(r));
        const size_t width = static_cast<size_t>(cols_);
        // A line with a CR before its end (a progress line drawn again) is simulated cell by
        // cell: CR to column 0, each character in the next cell, a wrap after the last column.
        auto simulate = [&](std::string_view text) {
            Line row(width, 0);
            size_t col = 0;
            bool pendingWrap = false;
            for (char c : text) {
                if (c == '\r') {
                    col = 0;
                    pendingWrap = false;
                    continue;
                }
                if (pendingWrap) {
                    pushScrollback(std::move(row));
                    row.assign(width, 0);
                    col = 0;
                    pendingWrap = false;
                }
                row[col] = static_cast<unsigned char>(c);
                if (col + 1 >= width)
                    pendingWrap = true;
                else
                    ++col;
            }
            pushScrollback(std::move(row));
        };
        // Each line ends in CR LF and starts in column 0 of a new row. Without another CR its
        // characters simply fill rows of the width, one after the other.
        for (size_t at = 0; at < middle.size();) {
            const size_t lf = middle.find('\n', at);
            const std::string_view text = middle.substr(at, lf - 1 - at);
            at = lf + 1;
            if (text.find('\r') != std::string_view::npos) {
                simulate(text);
            } else if (text.empty()) {
                pushScrollback(Line());
            } else {
                for (size_t from = 0; from < text.size(); from += width) {
                    const std::string_view piece = text.substr(from, width);
                    pushScrollback(Line(piece.begin(), piece.end()));
                }
            }
        }
        dropPushes_ = rows_ - 1;
    }
    feedRaw(run.substr(tailStart));
    // The tail scrolled at least a screenful, so every dropped push came; none may linger.
    dropPushes_ = 0;
}

void TerminalModel::resize(int rows, int cols) {
    rows = std::max(1, rows);
    cols = std::max(1, cols);
    if (rows == rows_ && cols == cols_) return;
    if (cols != cols_) scrollback_.clear();
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
}

std::string TerminalModel::lineText(const Line& line) const {
    std::string out;
    out.reserve(line.size());
    for (uint32_t cp : line) {
        if (cp == wideRightHalf) continue;
        appendUtf8(out, cp);
    }
    trimRight(out);
    return out;
}

std::string TerminalModel::screenRowText(int row) const {
    std::string out;
    out.reserve(static_cast<size_t>(cols_));
    VTermScreenCell cell;
    for (int c = 0; c < cols_; ++c) {
        if (!vterm_screen_get_cell(screen_, VTermPos{row, c}, &cell)) continue;
        if (cell.chars[0] == wideRightHalf) continue;
        appendUtf8(out, cell.chars[0]);
        // libvterm fills chars only up to the first 0; what follows it is not set.
        for (int k = 1; cell.chars[0] && k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k]; ++k)
            appendUtf8(out, cell.chars[k]);
    }
    trimRight(out);
    return out;
}

std::string TerminalModel::rowText(int row, int scrolledBack) const {
    if (row < 0 || row >= rows_) return {};
    int back = std::clamp(scrolledBack, 0, static_cast<int>(scrollback_.size()));
    if (row < back) return lineText(scrollback_[scrollback_.size() - static_cast<size_t>(back) + static_cast<size_t>(row)]);
    return screenRowText(row - back);
}

std::vector<std::string> TerminalModel::visibleRows(int scrolledBack) const {
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(rows_));
    for (int r = 0; r < rows_; ++r) out.push_back(rowText(r, scrolledBack));
    return out;
}

TerminalCell TerminalModel::cell(int row, int col, int scrolledBack) const {
    TerminalCell out;
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return out;
    int back = std::clamp(scrolledBack, 0, static_cast<int>(scrollback_.size()));
    if (row < back) {
        const Line& line = scrollback_[scrollback_.size() - static_cast<size_t>(back) + static_cast<size_t>(row)];
        uint32_t cp = col < static_cast<int>(line.size()) ? line[static_cast<size_t>(col)] : 0;
        if (cp == wideRightHalf) {
            out.width = 0;
        } else if (cp) {
            appendUtf8(out.text, cp, false);
            if (col + 1 < static_cast<int>(line.size()) && line[static_cast<size_t>(col) + 1] == wideRightHalf)
                out.width = 2;
        }
        return out;
    }
    VTermScreenCell c;
    if (!vterm_screen_get_cell(screen_, VTermPos{row - back, col}, &c)) return out;
    if (c.chars[0] == wideRightHalf) {
        out.width = 0;
    } else {
        if (c.chars[0]) {
            for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && c.chars[k]; ++k) appendUtf8(out.text, c.chars[k], false);
        }
        out.width = c.width;
    }
    out.bold = c.attrs.bold;
    out.italic = c.attrs.italic;
    out.underline = c.attrs.underline != 0;
    out.reverse = c.attrs.reverse;
    out.strike = c.attrs.strike;
    out.dim = c.attrs.font == faintFont;
    out.foreground = colorOf(c.fg, true);
    out.background = colorOf(c.bg, false);
    return out;
}

TerminalModel::Cursor TerminalModel::cursor() const { return cursor_; }

}  // namespace tarvish
