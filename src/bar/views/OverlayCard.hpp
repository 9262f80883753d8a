#pragma once
// OverlayCard is the card over one session's bar: a thin view over CardSource. It shows the
// elements CardModel decides (title row, input fields, command, environment value fields, a
// proposed button with its scope and pin, a batch's ticked items, the error line, the buttons)
// inside the card frame, at most 680 wide and 24 in from each side of its host.
//
// A change of what the card shows updates its element widgets in place by id; only another open
// item (id and tool) builds them afresh, so typing keeps the focus, the cursor and the secret.
// Every edit carries the key of the card it was typed into (CardSource drops it once another
// item is open). Outside text is set as plain text, never markup. The card comes and goes
// through a revealer (180 ms; none when the desktop turns animations off). For the new-button
// action it shows nothing and puts the sheet over the screen (ScreenOverlay). Main thread.
#include <gtkmm/box.h>
#include <gtkmm/revealer.h>

#include <map>
#include <memory>
#include <string>

#include "bar/CardSource.hpp"

namespace tarvish {

class SessionUI;
struct SessionContext;

class OverlayCard : public Gtk::Revealer {
public:
    static constexpr int maxWidth = 680;
    static constexpr int sideMargin = 24;
    static constexpr int revealMs = 180;

    OverlayCard(std::weak_ptr<SessionContext> context, std::shared_ptr<SessionUI> ui);
    // Over a feed made elsewhere (a floating bar's card asks its host for one).
    explicit OverlayCard(std::unique_ptr<CardSource> source);
    ~OverlayCard() override;

    // What the card shows now.
    const Card& card() const { return card_; }
    // The widget of one element (tests), or none.
    Gtk::Widget* element(const std::string& id);
    // How often the element widgets were built afresh (tests).
    int builds() const { return builds_; }

    class ElementView;

private:
    void refresh();
    void showSheet();

    std::unique_ptr<CardSource> source_;
    Card card_;
    Gtk::Box outer_{Gtk::Orientation::VERTICAL};
    std::unique_ptr<Gtk::Widget> frame_;  // the card frame, holding column_
    Gtk::Box column_{Gtk::Orientation::VERTICAL, 12};
    std::map<std::string, std::unique_ptr<ElementView>> views_;
    std::string builtKey_;
    int builds_ = 0;
    std::string sheetKey_;
    sigc::connection changed_;
};

}  // namespace tarvish
