#pragma once
// HoverAction is one press on the bar of buttons under a selected piece of text (a bubble of
// the chat or a block on the terminal): share with a guest or the room, ask, copy, share through
// the desktop, open, make a bar button, open the ask panel, close. A value type.
#include <string>

#include "room/AskPick.hpp"

namespace tarvish {

struct HoverAction {
    enum class Kind { shareWith, ask, copy, copyRaw, share, open, createButton, askOpen, close };
    Kind kind = Kind::close;
    std::string target;  // shareWith: a guest or "room", as named on the button
    AskPick pick;        // ask
    bool operator==(const HoverAction&) const = default;

    static HoverAction shareWith(std::string name) { return {Kind::shareWith, std::move(name), {}}; }
    static HoverAction ask(AskPick pick) { return {Kind::ask, {}, std::move(pick)}; }
    static HoverAction of(Kind kind) { return {kind, {}, {}}; }
};

// One press on an answer card's chips or close cross: copy the answer, share it, send it on to
// Claude, reply to its guest (the bubble form), close the card.
enum class AnswerAction { copy, share, send, reply, close };

}  // namespace tarvish
