#include "hover/views/AskedAnswerView.hpp"

#include <gtkmm/label.h>

#include "guests/Guest.hpp"

namespace tarvish {

AskedAnswerView::AskedAnswerView(const AskedAnswer& answer, bool) : Gtk::Box(Gtk::Orientation::VERTICAL, 4) {
    add_css_class("asked-answer");
    auto* who = Gtk::make_managed<Gtk::Label>(Guest::name(answer.who));
    who->add_css_class("asked-answer-who");
    who->set_xalign(0);
    append(*who);
    auto* text = Gtk::make_managed<Gtk::Label>(answer.pending ? "Thinking…" : answer.answer);
    text->add_css_class("asked-answer-text");
    text->set_wrap(true);
    text->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    text->set_xalign(0);
    text->set_selectable(true);
    append(*text);
}

}  // namespace tarvish
