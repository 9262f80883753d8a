#pragma once
// TerminalScanner walks the byte stream a terminal's child writes, before the screen model sees
// it. It keeps what libvterm does not expose: the modes a program switched on (bracketed paste,
// focus reports, synchronised output, the alternate screen), the window title (OSC 0 and 2) and
// the folder reports (OSC 7). It also rewrites, in the copy meant for libvterm only, SGR 2
// (faint) to "2;19" and SGR 22 to "22;10": libvterm drops faint, but keeps the alternate font,
// so faint cells read as font 9. Sequences split across reads are carried over to the next call.
// It also follows what decides how plain text lands on the screen (the character set shifted
// in, autowrap, insert mode), so that the model can tell when a run of plain text may be
// fast-forwarded; it errs towards "not plain" wherever it cannot be sure.
// Owned by TerminalModel; main thread.
#include <functional>
#include <string>
#include <string_view>

namespace tarvish {

class TerminalScanner {
public:
    // The longest control sequence kept whole for rewriting; a longer one passes unchanged.
    static constexpr size_t maxSequence = 512;
    // The longest OSC payload read for a title or folder; a longer one is passed on but ignored.
    static constexpr size_t maxOscPayload = 4096;

    struct Modes {
        bool bracketedPaste = false;  // ?2004
        bool focusReports = false;    // ?1004
        bool synchronized = false;    // ?2026
        bool altScreen = false;       // ?1049, ?1047, ?47
        bool operator==(const Modes&) const = default;
    };

    // Called for each complete OSC 0/2 (title) and OSC 7 (folder URI) in the stream.
    std::function<void(const std::string&)> onTitle;
    std::function<void(const std::string&)> onDirectory;

    // Scans bytes and appends what libvterm should read to `out`.
    void scan(std::string_view bytes, std::string& out);

    const Modes& modes() const { return modes_; }
    // Nothing of a sequence is pending: the next byte starts afresh, as it does for libvterm.
    bool inGround() const { return state_ == State::ground; }
    // Printable ASCII prints as itself, one cell each, wrapping at the last column: G0 is ASCII
    // and shifted in, autowrap (DECAWM) is on and insert mode (IRM) is off, as far as is known.
    bool plainText() const { return text_.plain(); }

private:
    enum class State { ground, escape, escapeIntermediate, csi, csiPassThrough, osc, oscEscape, string, stringEscape };

    void finishCsi(std::string& out);
    void finishOsc();
    void setPrivateModes(std::string_view params, bool on);
    void reset();
    void shift(char control);
    // A cursor restore may bring back saved character sets and modes; where the saved and the
    // current ones differ, the result counts as not plain.
    void restoreText();

    // What decides where and as what printable ASCII lands. Unknown counts as not plain.
    struct TextModes {
        bool g0Ascii = true;    // G0 designated as ASCII (ESC ( B)
        bool shiftedIn = true;  // GL is G0 (SI), with no other shift in effect
        bool autowrap = true;   // DECAWM
        bool insert = false;    // IRM
        bool plain() const { return g0Ascii && shiftedIn && autowrap && !insert; }
        bool operator==(const TextModes&) const = default;
    };

    State state_ = State::ground;
    std::string sequence_;  // the CSI being read (from ESC on)
    std::string osc_;       // the OSC payload being read
    bool oscTooLong_ = false;
    Modes modes_;
    TextModes text_;
    TextModes savedText_;       // at the last cursor save (DECSC, SCOSC)
    char escapeIntermediate_ = 0;  // the first intermediate of an ESC sequence; 0 after a second
};

}  // namespace tarvish
