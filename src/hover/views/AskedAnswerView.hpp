#pragma once
// AskedAnswerView shows a guest's answer: in the chat on the right, or as a card over the
// terminal. Until the select-and-ask work draws it fully (name, buttons, Markdown), it shows the
// guest and the answer's text on a dark rounded card. Main thread.
#include <gtkmm/box.h>

#include "room/AskedAnswer.hpp"

namespace tarvish {

class AskedAnswerView : public Gtk::Box {
public:
    AskedAnswerView(const AskedAnswer& answer, bool card);
};

}  // namespace tarvish
