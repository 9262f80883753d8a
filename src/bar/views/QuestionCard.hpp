#pragma once
// QuestionCard is the bar's question card: the avatar in its mood, the question, extra content
// (answer pills, details, a countdown) and the call-to-action button. A click on the call to
// action marks the card working (a spinner stands in for the button) and emits `act` 0.45 s
// later (at once when animations are off); clicks while it works do nothing. With a scope,
// the pointer entering and leaving the card posts the hover notice. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <optional>
#include <string>

#include "bar/BarPiece.hpp"
#include "bar/views/Avatar.hpp"
#include "bar/views/Pill.hpp"
#include "platform/MainQueue.hpp"

namespace tarvish {

class QuestionCard : public Gtk::Box {
public:
    static constexpr double workingDelay = 0.45;

    QuestionCard();
    void set(const std::string& question, Mood mood, const std::string& cta, const std::optional<std::string>& help,
             const std::optional<std::string>& tooltip, const std::optional<std::string>& scope);
    // Where the owner keeps the extra content, between the question and the call to action.
    Gtk::Box& extras() { return extras_; }
    bool working() const { return working_; }
    // Clicks the call to action (as the pointer would).
    void press();

    sigc::signal<void()> act;

private:
    Gtk::Box inner_{Gtk::Orientation::HORIZONTAL, 10};
    Avatar avatar_;
    Gtk::Label question_;
    Gtk::Box extras_{Gtk::Orientation::HORIZONTAL, 8};
    Pill cta_;
    Gtk::Spinner spinner_;
    std::optional<std::string> scope_;
    bool working_ = false;
    Timer delay_;
};

}  // namespace tarvish
