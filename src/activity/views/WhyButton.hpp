#pragma once
// WhyButton is the "What's this?" button of a helper's or a process's pill in the activity
// panel, with its card: a click opens the card under the button (a popover) and asks the model
// the first time; the card shows the spinner while it asks, then the answer (with Stop and
// "Don't run again" when the answer is judged safe and the pill offers them) or why it failed.
// In a still picture no popover is shown: the pill draws the open card in place (card()).
// It follows the ActivityExplain store it is given. Main thread.
#include <gtkmm/box.h>
#include <gtkmm/popover.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activity/ActivityExplain.hpp"
#include "activity/views/ActivityWidgets.hpp"

namespace tarvish {

// The card itself, for a state (none: not asked yet).
class WhyCard : public Gtk::Box {
public:
    static constexpr int width = 300;
    // The Stop and "Don't run again" buttons close the card first, then act.
    WhyCard(const std::optional<ActivityExplain::State>& state, std::function<void()> stop,
            std::function<void()> block, std::function<void()> closeCard);
};

class WhyButton : public PillIconButton {
public:
    WhyButton(std::string key, ActivityExplain& explain, bool still, std::function<void()> ask,
              std::function<void()> stop = {}, std::function<void()> block = {});
    ~WhyButton() override;

    // What a click asks and what the card offers, renewed with each snapshot.
    void setActions(std::function<void()> ask, std::function<void()> stop, std::function<void()> block);
    const std::string& key() const { return key_; }
    // The card is drawn in place: a still picture with this card open.
    bool isInline() const;
    // A new card for the current state.
    std::unique_ptr<WhyCard> card();
    Gtk::Popover& popover() { return popover_; }

private:
    void follow();

    std::string key_;
    ActivityExplain& explain_;
    bool still_;
    std::function<void()> ask_, stop_, block_;
    std::unique_ptr<WhyCard> shownCard_;  // the popover's child; outlives the popover
    Gtk::Popover popover_;
    std::vector<sigc::connection> connections_;
};

}  // namespace tarvish
