#include "bar/views/QuestionCard.hpp"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/settings.h>

#include "bar/HoverNotice.hpp"

namespace tarvish {

QuestionCard::QuestionCard() : Gtk::Box(Gtk::Orientation::HORIZONTAL) {
    add_css_class("question-card");
    set_hexpand(true);
    question_.add_css_class("question-text");
    question_.set_ellipsize(Pango::EllipsizeMode::END);
    question_.set_single_line_mode(true);
    question_.set_xalign(0);
    inner_.set_halign(Gtk::Align::CENTER);
    inner_.set_hexpand(true);
    inner_.set_valign(Gtk::Align::CENTER);
    extras_.set_valign(Gtk::Align::CENTER);
    spinner_.set_visible(false);
    spinner_.set_valign(Gtk::Align::CENTER);
    inner_.append(avatar_);
    inner_.append(question_);
    inner_.append(extras_);
    inner_.append(cta_);
    inner_.append(spinner_);
    append(inner_);
    cta_.signal_clicked().connect([this] { press(); });
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) {
        if (scope_) HoverNotice::post(true, *scope_);
    });
    motion->signal_leave().connect([this] {
        if (scope_) HoverNotice::post(false, *scope_);
    });
    add_controller(motion);
}

void QuestionCard::set(const std::string& question, Mood mood, const std::string& cta,
                       const std::optional<std::string>& help, const std::optional<std::string>& tooltip,
                       const std::optional<std::string>& scope) {
    if (question_.get_text().raw() != question) question_.set_text(question);  // plain text, never markup
    avatar_.setMood(mood);
    Pill::Fields f;
    f.label = cta;
    f.style = PillStyle::primary();
    f.help = help && !help->empty() ? help : std::nullopt;
    cta_.set(f);
    if (tooltip && !tooltip->empty())
        set_tooltip_text(*tooltip);
    else
        set_has_tooltip(false);
    scope_ = scope;
}

void QuestionCard::press() {
    if (working_) return;
    working_ = true;
    cta_.set_visible(false);
    spinner_.set_visible(true);
    spinner_.start();
    auto finish = [this] {
        working_ = false;
        spinner_.stop();
        spinner_.set_visible(false);
        cta_.set_visible(true);
        act.emit();
    };
    auto settings = Gtk::Settings::get_default();
    bool animations = !settings || settings->property_gtk_enable_animations().get_value();
    if (!animations) {
        finish();
        return;
    }
    // The timer is this card's member: it is cancelled when the card goes.
    delay_ = MainQueue::after(workingDelay, finish);
}

}  // namespace tarvish
