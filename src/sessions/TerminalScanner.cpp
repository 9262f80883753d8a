/*
 * Copies a child's byte stream into the buffer meant for libvterm and records what it learns from
 * the sequences on the way. scan is a state machine that takes one byte per turn, except in
 * ground, where everything up to the next ESC is copied at once. Its state lives in members, so a
 * sequence cut by the end of one call goes on in the next. A CSI is held back in sequence_ until
 * its final byte, because finishCsi may have to rewrite it; strings pass through as they arrive,
 * while osc_ collects a copy for finishOsc. Only SGR is altered, and the order of calls must be
 * the order of the stream.
 */
#include "sessions/TerminalScanner.hpp"

#include <charconv>
#include <optional>
#include <vector>

namespace tarvish {
namespace {

constexpr char ESC = '\x1b';
constexpr char BEL = '\x07';
constexpr char CAN = '\x18';
constexpr char SUB = '\x1a';
constexpr char SO = '\x0e';
constexpr char SI = '\x0f';

// Takes an unsigned char because plain char may be signed, and a UTF-8 byte such as 0xC3 would
// then compare as negative.
bool isFinal(unsigned char c) { return c >= 0x40 && c <= 0x7e; }
bool isIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2f; }

// Returns at least one part: "" gives one empty part, and "1;;2" gives "1", "" and "2". The parts
// are views into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(by, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// The number a parameter holds; an empty one is 0; anything else (sub-parameters) is none.
std::optional<int> number(std::string_view p) {
    if (p.empty()) return 0;
    int n = 0;
    // from_chars stops at the first character that is not a digit, so "4:3" ends early and gives
    // none, as does a value too large for int.
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), n);
    if (ec != std::errc() || end != p.data() + p.size()) return std::nullopt;
    return n;
}

// SGR parameters with faint made visible to libvterm: 2 → 2;19 and 22 → 22;10. The arguments
// of an extended colour (38/48/58 followed by 5;n or 2;r;g;b) are kept as they are, since
// their "2" means "RGB", not faint.
std::string rewriteSgr(std::string_view params) {
    auto list = split(params, ';');
    std::string out;
    bool first = true;
    auto push = [&](std::string_view p) {
        if (!first) out += ';';
        out += p;
        first = false;
    };
    // Traced for "38;5;2;2": 38 with kind 5 copies "38", "5" and "2" and moves i to 2, so the last
    // "2" is read on its own and becomes "2;19". The result is "38;5;2;2;19".
    for (size_t i = 0; i < list.size(); ++i) {
        auto n = number(list[i]);
        if (n && (*n == 38 || *n == 48 || *n == 58) && i + 1 < list.size()) {
            // With a kind other than 5 or 2, extra stays 0: just the 38, 48 or 58 is copied and
            // the next parameter is read as an ordinary one.
            size_t extra = 0;
            if (auto kind = number(list[i + 1]); kind && *kind == 5) extra = 2;
            else if (kind && *kind == 2) extra = 4;
            // The bound on i + k covers a colour cut short, such as "38;2;10", where fewer than
            // four arguments follow.
            for (size_t k = 0; k <= extra && i + k < list.size(); ++k) push(list[i + k]);
            i += extra;
            continue;
        }
        if (n && *n == 2) {
            push("2;19");
        } else if (n && *n == 22) {
            push("22;10");
        } else {
            // Pushes the original text, not the parsed number, so an empty parameter stays empty
            // and a sub-parameter form like "4:3" survives.
            push(list[i]);
        }
    }
    return out;
}

}  // namespace

// RIS and DECSTR: libvterm puts the modes and the character sets back to their defaults. What
// a later cursor restore brings back is not reset: it stays as saved, which errs safe.
void TerminalScanner::reset() {
    modes_ = {};
    text_ = {};
}

// Each field can only move towards "not plain" here. If G0 was ASCII at the save and is not now,
// it stays false after the restore, until ESC ( B or a reset says otherwise.
void TerminalScanner::restoreText() {
    text_.g0Ascii = text_.g0Ascii && savedText_.g0Ascii;
    text_.shiftedIn = text_.shiftedIn && savedText_.shiftedIn;
    text_.autowrap = text_.autowrap && savedText_.autowrap;
    text_.insert = text_.insert || savedText_.insert;
}

// Bytes other than SO and SI change nothing, so callers may pass in whatever byte they have at
// hand.
void TerminalScanner::shift(char control) {
    if (control == SO) text_.shiftedIn = false;
    if (control == SI) text_.shiftedIn = true;
}

// One sequence may switch several modes: "?1049;2004h" sets altScreen and bracketedPaste. A
// parameter that is not a number is skipped and the rest still count.
void TerminalScanner::setPrivateModes(std::string_view params, bool on) {
    for (auto p : split(params, ';')) {
        auto n = number(p);
        if (!n) continue;
        switch (*n) {
            case 2004: modes_.bracketedPaste = on; break;
            case 1004: modes_.focusReports = on; break;
            case 2026: modes_.synchronized = on; break;
            // The three alternate-screen modes share one flag, so the last one seen decides,
            // whichever number it used.
            case 47:
            case 1047:
            case 1049: modes_.altScreen = on; break;
            case 7: text_.autowrap = on; break;
            default: break;
        }
    }
}

void TerminalScanner::finishCsi(std::string& out) {
    // sequence_ is ESC '[' body final.
    std::string_view seq(sequence_);
    // The caller has just appended the final byte, so seq holds at least ESC, '[' and that byte,
    // and size() - 3 below cannot wrap. The views taken from here on point into sequence_, which
    // must not be cleared before their last use.
    char final = seq.back();
    std::string_view body = seq.substr(2, seq.size() - 3);
    char prefix = 0;
    // A private prefix changes the meaning of the final byte: "ESC[>4;2m" is not SGR, and its 2
    // must not be taken for faint.
    if (!body.empty() && (body[0] == '<' || body[0] == '=' || body[0] == '>' || body[0] == '?')) {
        prefix = body[0];
        body.remove_prefix(1);
    }
    // Intermediates sit between the parameters and the final byte, so they are found from the end:
    // for "ESC[!p" params is empty and intermediates is "!".
    size_t paramEnd = body.size();
    while (paramEnd > 0 && isIntermediate(static_cast<unsigned char>(body[paramEnd - 1]))) --paramEnd;
    std::string_view params = body.substr(0, paramEnd);
    std::string_view intermediates = body.substr(paramEnd);

    // The one sequence that is rewritten. It returns early, since the code at the end would send
    // the original as well.
    if (final == 'm' && prefix == 0 && intermediates.empty()) {
        out += "\x1b[";
        out += rewriteSgr(params);
        out += 'm';
        sequence_.clear();
        return;
    }
    // These branches only take note of what the sequence does; libvterm still gets it unchanged
    // below.
    if (prefix == '?' && intermediates.empty() && (final == 'h' || final == 'l')) {
        setPrivateModes(params, final == 'h');
    } else if (prefix == 0 && intermediates == "!" && final == 'p') {
        reset();  // DECSTR, the soft reset
    } else if (prefix == 0 && intermediates.empty() && (final == 'h' || final == 'l')) {
        for (auto p : split(params, ';'))
            if (number(p) == std::optional<int>(4)) text_.insert = final == 'h';  // IRM
    } else if (prefix == 0 && intermediates.empty() && params.empty() && final == 's') {
        // Only the form without parameters is a cursor save; with parameters the same final byte
        // can set margins.
        savedText_ = text_;  // SCOSC
    } else if (prefix == 0 && intermediates.empty() && params.empty() && final == 'u') {
        restoreText();  // SCORC
    }
    out += sequence_;
    sequence_.clear();
}

// Splits at the first ';' only, so "2;a;b" reports the title "a;b". The callbacks run inside scan,
// before its caller can hand out to libvterm and while state_ has not yet returned to ground, so a
// handler must not call scan again.
void TerminalScanner::finishOsc() {
    // A payload over the limit is not reported at all, rather than reported cut off.
    if (!oscTooLong_) {
        std::string_view payload(osc_);
        auto semi = payload.find(';');
        auto command = number(payload.substr(0, semi));
        std::string text = semi == std::string_view::npos ? std::string() : std::string(payload.substr(semi + 1));
        if (command && (*command == 0 || *command == 2)) {
            if (onTitle) onTitle(text);
        } else if (command && *command == 7) {
            if (onDirectory) onDirectory(text);
        }
    }
    osc_.clear();
    oscTooLong_ = false;
}

void TerminalScanner::scan(std::string_view bytes, std::string& out) {
    out.reserve(out.size() + bytes.size() + 16);
    size_t i = 0;
    while (i < bytes.size()) {
        char c = bytes[i];
        auto u = static_cast<unsigned char>(c);
        bool consumed = true;
        switch (state_) {
            case State::ground: {
                // Fast path: copy everything up to the next ESC at once.
                size_t esc = bytes.find(ESC, i);
                std::string_view text = bytes.substr(i, esc == std::string_view::npos ? std::string_view::npos : esc - i);
                // The search spares ordinary text the loop over each byte. Shifts are applied in
                // stream order, so the last one in the span decides.
                if (text.find(SO) != std::string_view::npos || text.find(SI) != std::string_view::npos)
                    for (char t : text) shift(t);
                out.append(text);
                if (esc == std::string_view::npos) return;
                // i is left on the ESC, which sequence_ now holds; the increment at the end of the
                // loop steps over it.
                i = esc;
                sequence_.assign(1, ESC);
                state_ = State::escape;
                break;
            }
            case State::escape:
                if (c == '[') {
                    sequence_ += c;
                    state_ = State::csi;
                } else if (c == ']') {
                    // The introducer goes out at once, since nothing in an OSC is rewritten; only
                    // its payload is also collected.
                    out += "\x1b]";
                    sequence_.clear();
                    osc_.clear();
                    oscTooLong_ = false;
                    state_ = State::osc;
                } else if (c == 'P' || c == 'X' || c == '^' || c == '_') {
                    out += ESC;
                    out += c;
                    sequence_.clear();
                    state_ = State::string;
                } else if (c == ESC) {
                    // sequence_ still holds one ESC, which now stands for the new one, and the
                    // state stays as it is.
                    out += ESC;  // a lone ESC; the new one starts over
                } else if (isIntermediate(u)) {
                    out += ESC;
                    out += c;
                    sequence_.clear();
                    escapeIntermediate_ = c;
                    state_ = State::escapeIntermediate;
                } else {
                    if (c == 'c') reset();  // RIS, the full reset
                    if (c == '7') savedText_ = text_;  // DECSC
                    if (c == '8') restoreText();       // DECRC
                    // LS2, LS3 and the single shifts SS2, SS3 bring another set in.
                    if (c == 'n' || c == 'o' || c == 'N' || c == 'O') text_.shiftedIn = false;
                    out += ESC;
                    out += c;
                    sequence_.clear();
                    state_ = State::ground;
                }
                break;
            case State::escapeIntermediate:
                if (c == ESC) {
                    sequence_.assign(1, ESC);
                    state_ = State::escape;
                } else {
                    out += c;
                    // The test for 0x30 and up is needed because a designation may end below 0x40:
                    // in "ESC ( 0" the '0' ends the sequence and makes G0 not ASCII.
                    if (isFinal(u) || u >= 0x30) {
                        // ESC ( x designates G0; a longer designation is not followed: not plain.
                        if (escapeIntermediate_ == '(') text_.g0Ascii = c == 'B';
                        state_ = State::ground;
                    } else if (u < 0x20) {
                        shift(c);
                    } else if (escapeIntermediate_ == '(') {
                        // Clearing escapeIntermediate_ keeps a 'B' at the end of a longer
                        // designation from being read as ESC ( B.
                        text_.g0Ascii = false;
                        escapeIntermediate_ = 0;
                    }
                }
                break;
            case State::csi:
                if (c == ESC) {
                    out += sequence_;  // an unfinished sequence, given up
                    sequence_.assign(1, ESC);
                    state_ = State::escape;
                } else if (c == CAN || c == SUB) {
                    out += sequence_;
                    out += c;
                    sequence_.clear();
                    state_ = State::ground;
                } else if (u < 0x20) {
                    // The control is sent ahead of the held sequence and kept out of it: "ESC[1",
                    // LF, "2m" yields LF and then "ESC[12m".
                    out += c;  // a control inside a sequence acts at once
                    shift(c);
                } else if (isFinal(u)) {
                    sequence_ += c;
                    finishCsi(out);
                    state_ = State::ground;
                } else {
                    sequence_ += c;
                    // Bounds sequence_ however long the child's sequence runs. What was held goes
                    // out here and the rest follows byte by byte, without reaching finishCsi.
                    if (sequence_.size() > maxSequence) {
                        out += sequence_;
                        sequence_.clear();
                        state_ = State::csiPassThrough;
                    }
                }
                break;
            case State::csiPassThrough:
                if (c == ESC) {
                    sequence_.assign(1, ESC);
                    state_ = State::escape;
                } else {
                    out += c;
                    shift(c);
                    if (isFinal(u) || c == CAN || c == SUB) state_ = State::ground;
                }
                break;
            case State::osc:
                if (c == ESC) {
                    // The ESC is not sent yet: it goes out with the '\\' of a terminator, or as
                    // the start of the sequence that follows.
                    state_ = State::oscEscape;
                } else if (c == BEL) {
                    out += c;
                    finishOsc();
                    state_ = State::ground;
                } else if (c == CAN || c == SUB) {
                    // A cancelled OSC reports nothing. oscTooLong_ may stay set, as the next OSC
                    // clears it on entry.
                    out += c;
                    osc_.clear();
                    state_ = State::ground;
                } else {
                    out += c;
                    if (osc_.size() < maxOscPayload) osc_ += c;
                    else oscTooLong_ = true;
                }
                break;
            case State::oscEscape:
                if (c == '\\') {
                    out += "\x1b\\";
                    finishOsc();
                    state_ = State::ground;
                } else {
                    // ESC ends the string without a proper terminator: start a new sequence.
                    osc_.clear();
                    // The byte after the ESC is not consumed, so the escape state reads it again:
                    // in "ESC]2;ab" followed by "ESC[1m" the '[' still opens a CSI.
                    sequence_.assign(1, ESC);
                    state_ = State::escape;
                    consumed = false;
                }
                break;
            case State::string:
                if (c == ESC) {
                    state_ = State::stringEscape;
                } else {
                    out += c;
                    if (c == BEL || c == CAN || c == SUB) state_ = State::ground;
                }
                break;
            // Works like oscEscape, with the ESC held until the next byte shows whether it ends
            // the string.
            case State::stringEscape:
                if (c == '\\') {
                    out += "\x1b\\";
                    state_ = State::ground;
                } else {
                    sequence_.assign(1, ESC);
                    state_ = State::escape;
                    consumed = false;
                }
                break;
        }
        if (consumed) ++i;
    }
}

}  // namespace tarvish
