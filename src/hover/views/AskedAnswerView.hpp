#pragma once
// AskedAnswerView shows one question put to a guest and its answer, as a card (400 wide, beside
// the selection it was asked about, with the answer's label, a close cross, what it was about,
// and Copy, Share and Send to Claude) or as a chat bubble (under a one-line caption, with
// Reply and an optional Leave link). A pending answer shows "Asking <name>…" with a spinner; a
// failed one its words in pale red, and for a missing or unreadable key of an API guest the key
// field, whose saved key asks again. The answer is outside text: inline Markdown only, drawn
// with attributes, never markup; plain text when it cannot be read. A card answer of 601
// characters or more scrolls in 220 points. The view keeps nothing; its controls hand an
// AnswerAction to `act`. Main thread.
#include <gtkmm/box.h>

#include <functional>

#include "hover/HoverAction.hpp"
#include "transcript/AskedAnswer.hpp"

namespace tarvish {

class AskedAnswerView : public Gtk::Box {
public:
    static constexpr int cardWidth = 400;
    static constexpr size_t scrollFrom = 601;  // characters as shown

    AskedAnswerView(const AskedAnswer& answer, bool card, bool canSend = false, std::function<void()> leave = {},
                    std::function<void(AnswerAction)> act = {});

    // The text as drawn and whether the card scrolls it (for tests).
    static bool scrolls(const std::string& answer);
};

}  // namespace tarvish
