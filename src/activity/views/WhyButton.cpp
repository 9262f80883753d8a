/*
 * Draws the explanation card and runs the button that opens it. A click goes to explain_.toggle()
 * with the key and ask_; changes of the store's states and open values lead to follow(), which
 * sets the icon, builds a new card for the present state and shows or hides the popover. The
 * button keeps no open flag of its own: explain_.open compared with key_ decides, so a card closed
 * by its own buttons or from outside takes the same path through the store.
 */
#include "activity/views/WhyButton.hpp"

#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <pangomm/attrlist.h>

#include "activity/views/ActivityLabels.hpp"
#include "kit/Palette.hpp"
#include "kit/views/KitSupport.hpp"

namespace tarvish {

namespace {

constexpr const char* cardFill = "#2A2A2E";
constexpr const char* failedText = "#D9B0A8";
constexpr int spinnerBox = 14;

}  // namespace

// No state and the asking state share the last branch, the spinner. An answer gets a button row
// when state->safe is set and at least one function is given; with block empty, the row holds Stop
// alone.
WhyCard::WhyCard(const std::optional<ActivityExplain::State>& state, std::function<void()> stop,
                 std::function<void()> block, std::function<void()> closeCard)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8) {
    using Kind = ActivityExplain::State::Kind;
    add_css_class("activity-card");
    set_size_request(width, -1);
    set_halign(Gtk::Align::START);

    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* mark = Gtk::make_managed<Gtk::Image>();
    Kit::setSymbol(*mark, "questionmark.circle");
    mark->set_pixel_size(11);
    ActivityLabels::tint(*mark, Palette::dim);
    header->append(*mark);
    header->append(*ActivityLabels::make("What's this?", 11, 600, Palette::dim));
    append(*header);

    if (state && state->kind == Kind::answer) {
        auto* text = ActivityLabels::make(state->text, 12.5, 400, Palette::text);
        ActivityLabels::wrap(*text);
        text->add_css_class("answer");
        text->set_selectable(true);
        // The text can be selected but is kept out of keyboard focus.
        text->set_focusable(false);
        append(*text);
        if (state->safe && (stop || block)) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
            if (stop)
                row->append(*Gtk::make_managed<SmallButton>("Stop", SmallButton::Style::danger, std::nullopt,
                                                            [closeCard, stop] {
                                                                closeCard();
                                                                stop();
                                                            }));
            if (block)
                row->append(*Gtk::make_managed<SmallButton>(
                    "Don't run again", SmallButton::Style::quiet,
                    std::string("Claude Code won't run it again in this project"), [closeCard, block] {
                        closeCard();
                        block();
                    }));
            append(*row);
        }
    } else if (state && state->kind == Kind::failed) {
        auto* text = ActivityLabels::make(state->text, 12.5, 400, failedText);
        ActivityLabels::wrap(*text);
        append(*text);
    } else {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
        auto* spinner = Gtk::make_managed<Gtk::Spinner>();
        spinner->set_size_request(spinnerBox, spinnerBox);
        spinner->start();
        row->append(*spinner);
        row->append(*ActivityLabels::make("Asking Haiku\u2026", 12.5, 400, Palette::text));
        append(*row);
    }
}

WhyButton::WhyButton(std::string key, ActivityExplain& explain, bool still, std::function<void()> ask,
                     std::function<void()> stop, std::function<void()> block)
    : PillIconButton("questionmark", "What's this?", false, {}),
      key_(std::move(key)),
      explain_(explain),
      still_(still),
      ask_(std::move(ask)),
      stop_(std::move(stop)),
      block_(std::move(block)) {
    // Set here rather than passed to the base, as it reads members built after the base. ask_ is
    // read at the click, so the function last given to setActions() is used.
    action = [this] { explain_.toggle(key_, ask_); };
    popover_.set_parent(*this);
    popover_.set_position(Gtk::PositionType::BOTTOM);
    popover_.set_autohide(true);
    popover_.add_css_class("activity-why");
    // Dismissed from outside: the card counts as closed.
    popover_.signal_closed().connect([this] {
        // The popover also closes when follow() pops it down. If open has by then moved to another
        // key, closing here would shut that other card.
        if (explain_.open.get() == key_) explain_.close();
    });
    connections_.push_back(explain_.states.changed().connect([this](const auto&) { follow(); }));
    connections_.push_back(explain_.open.changed().connect([this](const auto&) { follow(); }));
    // Takes up a state the store already holds for this key, without waiting for a change.
    follow();
}

WhyButton::~WhyButton() {
    // The connected lambdas hold this, and the store may outlive the button.
    for (auto& c : connections_) c.disconnect();
    // A popover attached with set_parent() has to be detached by hand before its parent is
    // finalized.
    popover_.unparent();
}

void WhyButton::setActions(std::function<void()> ask, std::function<void()> stop, std::function<void()> block) {
    ask_ = std::move(ask);
    stop_ = std::move(stop);
    block_ = std::move(block);
}

bool WhyButton::isInline() const { return still_ && explain_.open.get() == key_; }

// The card copies stop_ and block_ as they are now, so a later setActions() reaches the next card
// built, not this one. Its close function holds this: the card must not be used after the button
// is gone.
std::unique_ptr<WhyCard> WhyButton::card() {
    return std::make_unique<WhyCard>(explain_.state(key_), stop_, block_, [this] { explain_.close(); });
}

void WhyButton::follow() {
    const auto state = explain_.state(key_);
    const bool asking = state && state->kind == ActivityExplain::State::Kind::asking;
    set(asking ? "ellipsis" : "questionmark", "What's this?", false);
    pulse(image(), asking);
    const bool shown = !still_ && explain_.open.get() == key_;
    if (!shown) {
        if (popover_.get_visible()) popover_.popdown();
        return;
    }
    // A fresh card for the state; the stop and block buttons read the latest actions.
    auto next = card();
    next->set_margin(4);
    popover_.set_child(*next);
    // The popover already has the new child when this assignment frees the old card, so it is not
    // left with a destroyed widget.
    shownCard_ = std::move(next);
    // A popover needs a mapped parent to pop up; one already open just has its child swapped.
    if (!popover_.get_visible() && get_mapped()) popover_.popup();
}

}  // namespace tarvish
