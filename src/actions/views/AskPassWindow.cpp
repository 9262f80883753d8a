/*
 * Lays out the password window from an AskPass and leads OK, Cancel and closing into answer, which
 * emits the result. answered_ lets only the first call through, so a close that follows a click
 * adds no second answer.
 */
#include "actions/views/AskPassWindow.hpp"

namespace tarvish {

AskPassWindow::AskPassWindow(const AskPass& ask) {
    set_title(ask.title());
    set_default_size(420, -1);
    set_resizable(false);
    box_.set_margin(16);
    explanation_.set_text(ask.explanation());
    explanation_.set_wrap(true);
    explanation_.set_xalign(0);
    box_.append(explanation_);
    // Without a command the label is never added to the box, so it leaves no empty row.
    if (!ask.command.empty()) {
        command_.set_text(ask.command);
        command_.set_selectable(true);
        command_.set_wrap(true);
        command_.set_xalign(0);
        command_.add_css_class("monospace");
        box_.append(command_);
    }
    prompt_.set_text(ask.prompt);
    prompt_.set_xalign(0);
    box_.append(prompt_);
    field_.set_show_peek_icon(true);
    field_.property_activates_default() = true;  // Enter in the field is OK
    box_.append(field_);
    buttons_.set_halign(Gtk::Align::END);
    buttons_.append(cancel_);
    buttons_.append(ok_);
    ok_.add_css_class("suggested-action");
    box_.append(buttons_);
    set_child(box_);
    set_default_widget(ok_);

    ok_.signal_clicked().connect([this] { answer(std::string(field_.get_text())); });
    cancel_.signal_clicked().connect([this] { answer(std::nullopt); });
    signal_close_request().connect(
        [this] {
            answer(std::nullopt);
            // false lets GTK carry on and close the window.
            return false;
        },
        false);
}

void AskPassWindow::answer(std::optional<std::string> password) {
    if (answered_) return;
    answered_ = true;
    // The password was copied out of the field before this call, so clearing leaves it intact, and
    // the field is already empty when the handlers run.
    field_.set_text("");  // the password lives only in the answer
    answered.emit(std::move(password));
}

}  // namespace tarvish
