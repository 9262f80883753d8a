#pragma once
// TerminalModel is the screen of one terminal as the rest of the application reads it: the text
// of each row, and per cell its character, colours (with their kind: default, palette or RGB),
// and attributes including faint, plus the modes the program switched on. It is libvterm fed
// through TerminalScanner. VTE draws the same bytes for the user; nothing reads VTE.
// A scrollback ring keeps the text of the lines that scrolled off the top, so that the rows a
// user scrolled back to can be read too; it is dropped when the width changes, because
// libvterm does not rewrap (VTE does), so older lines would no longer match what is drawn.
//
// Plain text that scrolls by (a build log, a `cat`) is fast-forwarded: of a long run of
// printable ASCII lines written at the bottom of the screen, only the first line and the last
// screenful go through libvterm; the lines between, which would scroll off the screen anyway,
// go straight into the scrollback ring. The screen and the ring end exactly as if every line
// had been fed (see writePlain for the conditions that make it so).
// Owned by Terminal; main thread.
#include <sigc++/sigc++.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/TerminalScanner.hpp"

struct VTerm;
struct VTermScreen;

namespace tarvish {

struct TerminalColor {
    enum class Kind { standard, palette, rgb };  // standard: the terminal's default colour
    Kind kind = Kind::standard;
    uint8_t index = 0;  // palette
    uint8_t red = 0, green = 0, blue = 0;  // rgb
    bool operator==(const TerminalColor&) const = default;
};

struct TerminalCell {
    std::string text;  // UTF-8; "" for a blank cell and for the right half of a wide glyph
    int width = 1;     // 2 for the left half of a wide glyph, 0 for its right half
    bool bold = false, italic = false, underline = false, reverse = false, strike = false;
    bool dim = false;  // faint (SGR 2)
    TerminalColor foreground, background;
};

class TerminalModel {
public:
    static constexpr size_t defaultScrollback = 10000;

    TerminalModel(int rows, int cols, size_t scrollbackLines = defaultScrollback);
    ~TerminalModel();
    TerminalModel(const TerminalModel&) = delete;
    TerminalModel& operator=(const TerminalModel&) = delete;

    // Feeds bytes the child wrote. Split sequences and split UTF-8 are carried over.
    void write(std::string_view bytes);
    void resize(int rows, int cols);
    // Fast-forwarding plain text is on by default; tests compare against the model without it.
    void setFastForward(bool on) { fastForward_ = on; }
    // Lines that went into the ring without libvterm (diagnostics and tests).
    std::uint64_t linesFastForwarded() const { return linesFastForwarded_; }

    int rows() const { return rows_; }
    int cols() const { return cols_; }

    // The text of each row on screen, top to bottom, trailing blanks trimmed, NUL and no-break
    // space turned into plain spaces; always rows() entries. With scrolledBack > 0 the view is
    // that many lines up in the scrollback (clamped to what the ring holds).
    std::vector<std::string> visibleRows(int scrolledBack = 0) const;
    std::string rowText(int row, int scrolledBack = 0) const;
    // A cell of the view; a cell outside the grid is blank. Scrollback lines keep only text.
    TerminalCell cell(int row, int col, int scrolledBack = 0) const;

    struct Cursor {
        int row = 0, col = 0;
        bool visible = true;
    };
    Cursor cursor() const;

    const TerminalScanner::Modes& modes() const { return scanner_.modes(); }
    bool bracketedPaste() const { return modes().bracketedPaste; }
    size_t scrollbackLines() const { return scrollback_.size(); }
    // Every line that ever scrolled off the top (the ring keeps only the newest): the buffer row
    // of the screen's top row, which stays valid while the ring drops old lines.
    std::uint64_t linesPushed() const { return linesPushed_; }
    const std::string& title() const { return title_; }

    // Reports as the stream carries them (every report, also a repeated one).
    sigc::signal<void(const std::string&)> titleChanged;
    sigc::signal<void(const std::string&)> directoryReported;  // the OSC 7 text, a URI

    // libvterm's screen callbacks (internal).
    struct Callbacks;

private:
    // One scrolled-off line: a code point per column (0 for blank, 0xFFFFFFFF for the right
    // half of a wide glyph), trailing blanks trimmed.
    using Line = std::u32string;

    std::string lineText(const Line& line) const;
    void feed(std::string_view bytes);        // through the scanner into libvterm
    void feedRaw(std::string_view bytes);     // straight into libvterm (plain text, ground state)
    void writePlain(std::string_view run);    // a run of printable ASCII, CR and LF
    void pushScrollback(Line line);
    Line screenLine(int row) const;
    std::string screenRowText(int row) const;

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_, cols_;
    size_t scrollbackLimit_;
    std::deque<Line> scrollback_;
    TerminalScanner scanner_;
    std::string title_;
    std::string scratch_;
    Cursor cursor_;
    bool fastForward_ = true;
    int pushes_ = 0;          // lines libvterm pushed off the top (counted for writePlain)
    std::uint64_t linesFastForwarded_ = 0;
    std::uint64_t linesPushed_ = 0;
    int dropPushes_ = 0;      // lines libvterm is about to push that the ring already has
};

}  // namespace tarvish
