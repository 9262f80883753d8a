#pragma once
// BarPiece is one thing the bar shows, as the view model decides it: a pill, a button, a line
// of text, the secret field, a question card, or a container of further pieces. BarContent is
// the whole bar: which form it takes, its state key, and its pieces. Plain values, compared as
// a whole: the bar view updates a widget in place when a piece with the same kind and id comes
// again, and makes a new one only for a new piece. Pure data; any thread.
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "bar/BarOp.hpp"
#include "kit/AvatarGeometry.hpp"
#include "kit/PillStyle.hpp"

namespace tarvish {

struct BarPiece {
    enum class Kind {
        pill,          // label, icon (bar icon name), dot, style, help, badge, enabled, op
        iconButton,    // icon (symbol name, drawn as is), label (tooltip), op
        dotStack,      // colors (at most five drawn), op; tooltip "Your tools"
        divot,         // a short vertical rule between groups
        text,          // label in a tone
        moreMenu,      // label (the face, "+2"), entries (each label + op); tooltip "More suggestions"
        secretField,   // label (prompt while empty), value, error
        symbolCircle,  // icon (symbol name) in a grey circle: the batch prompt's and an action's icon
        spinner,       // a small progress indicator
        question,      // the question card: label, cta, mood, help, op, tooltip, scope, children (extra)
        bigQuestion,   // label: the large question text of the stacked card
        countdown,     // seconds, scope, op (when it ends)
        detailsPill,   // value: the details shown in its popover
        activityPill,  // label, flag open, op
        waveform,      // levels
        micButton,     // op
        sendButton,    // op
        row,           // children in a row: spacing, scrolls
        wrap,          // children wrapping onto new lines: spacing, centred
        column,        // children stacked vertically: spacing
        fit,           // children[0] when it fits the width on one line, else children[1]
    };

    // How a text piece is set.
    enum class Tone {
        plain,        // 13 pt, the palette's text
        toast,        // 11 pt, dim
        toastError,   // 11 pt, red
        held,         // 11 pt, dim ("2 waiting")
        needsSetup,   // 11 pt, orange
        error,        // 11 pt, red
        prompt,       // 14 pt medium, bright (the batch prompt, an action's question)
        hint,         // 12 pt, dim
        command,      // 12 pt monospaced, muted, at most 4 lines, selectable
        words,        // 14 pt, bright, cut at the head (recognised words)
        wordsWaiting, // the same, dim ("Listening…")
    };

    Kind kind = Kind::text;
    std::string id;  // identity among its siblings
    std::string label;
    std::optional<std::string> icon;
    std::optional<std::string> dot;
    PillStyle style;
    std::optional<std::string> help;  // tooltip; a pill without one uses its label
    bool badge = false;
    bool enabled = true;
    bool flag = false;
    BarOp op;
    Tone tone = Tone::plain;
    std::string value;
    std::optional<std::string> error;
    std::string cta;
    Mood mood = Mood::open;
    std::optional<std::string> tooltip;
    std::optional<std::string> scope;  // hover notices go out with this scope (a session id)
    int seconds = 0;
    std::vector<std::string> colors;
    std::vector<float> levels;
    std::vector<std::pair<std::string, BarOp>> entries;
    std::vector<BarPiece> children;
    int spacing = 8;
    bool centred = false;
    bool scrolls = false;

    // The tooltip a pill shows: its help, else its label.
    std::string pillTooltip() const { return help ? *help : label; }

    bool operator==(const BarPiece&) const = default;
};

struct BarContent {
    enum class Form {
        listening,  // dictation takes the whole bar
        ask,        // Claude's question takes the whole bar
        row,        // the 48-point strip: left pieces, a flexible gap, the right slot
        stacked,    // the vertical card: pieces top to bottom, centred
    };
    Form form = Form::row;
    std::string stateKey;
    std::vector<BarPiece> left;  // the strip's left side, the card's children, or the whole row
    int leftSpacing = 8;
    std::vector<BarPiece> right;

    bool operator==(const BarContent&) const = default;
};

}  // namespace tarvish
