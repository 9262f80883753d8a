#pragma once
// QuestionCard is the bar's question card, centred in the bar: the avatar in its mood, the
// speech bubble with the question (two lines at most, its tail pointing at the avatar), the white
// answer button with its call to action, and extra content (answer pills, details, a countdown).
//
// A click on the answer button puts the card into its working look: the avatar stops floating,
// a spinner replaces the text, a ring in the mood's colours sweeps round the button (once every
// 1.6 s) with a glow behind it, and the extra content dims and takes no clicks. The action, as
// the card held it at the click, runs 0.45 s later (on the next turn without animations) from a
// main-queue dispatch that holds the action itself, so a redraw that replaces the card cannot
// lose it; clicks while working do nothing. Six seconds after the click a card still shown
// rests again. With a scope, the pointer entering and leaving the card posts the hover notice.
// Main thread.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/spinner.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bar/BarPiece.hpp"
#include "kit/views/Avatar.hpp"

namespace tarvish {

// The speech bubble: the tail, then the text on its rounded box.
class SpeechBubble : public Gtk::Box {
public:
    SpeechBubble();
    void setText(const std::string& text);
    const Gtk::Label& label() const { return text_; }

private:
    Gtk::DrawingArea tail_;
    Gtk::Label text_;
};

// The white answer button with its ring: a conic gradient in the capsule's clip, the white face
// drawn 2 points inside it.
class AnswerButton : public Gtk::Button {
public:
    AnswerButton();
    void setMood(Mood mood);
    void setWorking(bool working);
    void setText(const std::string& text);
    double spin() const { return spin_; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Gtk::Overlay stack_;
    Gtk::Label label_;
    Gtk::Spinner spinner_;
    Mood mood_ = Mood::open;
    bool working_ = false;
    double spin_ = 0;
    guint tick_ = 0;
    gint64 spinStart_ = 0;
};

class QuestionCard : public Gtk::Box {
public:
    static constexpr double workingDelay = 0.45;
    static constexpr double restAfter = 6.0;

    QuestionCard();
    ~QuestionCard() override;
    void set(const std::string& question, Mood mood, const std::string& cta, const std::optional<std::string>& help,
             const std::optional<std::string>& tooltip, const std::optional<std::string>& scope);
    // What the answer runs; the card keeps the one set last and a click takes a copy.
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    // Where the owner keeps the extra content, after the answer button.
    Gtk::Box& extras() { return extras_; }
    bool working() const { return working_; }
    const Avatar& avatar() const { return avatar_; }
    const AnswerButton& answer() const { return cta_; }
    // Clicks the answer button (as the pointer would).
    void press();

private:
    void rest();

    Gtk::Box inner_{Gtk::Orientation::HORIZONTAL, 10};
    Avatar avatar_;
    SpeechBubble bubble_;
    AnswerButton cta_;
    Gtk::Box extras_{Gtk::Orientation::HORIZONTAL, 8};
    std::optional<std::string> scope_;
    std::function<void()> action_;
    bool working_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarvish
