#pragma once
// NewButtonSheet is the new-button sheet over the whole screen: one process-wide undecorated
// window, transient for and modal to the bar's window, full screen on that window's monitor,
// dimming it, with a centred card where the user describes a button in plain words ("Cancel",
// "Create", Ctrl+Return creates). A click on the dimmed area outside the card cancels. The card
// rises into place on a spring (response 0.45 s, damping 0.9) and the editor takes the focus
// 0.12 s after the window maps; the window is presented again 0.05 s after it opens.
//
// The description lives in the open action's values under "description": typing writes it there
// only while that same action (id and tool) is open, never through the mode switch, so typing
// neither closes the sheet nor clears its error line. The window goes when ScreenOverlay says
// the overlay is gone (any mode change away from the new-button action) or when another sheet
// replaces it. Without a monitor nothing is shown. Main thread.
#include <gtkmm/window.h>

#include <memory>

#include "sessions/SessionUI.hpp"

namespace tarvish {

class NewButtonSheet : public Gtk::Window {
public:
    static constexpr int cardWidth = 520;
    static constexpr double focusDelay = 0.12;
    static constexpr double presentAgainDelay = 0.05;

    // Puts the sheet for the controller's open action over the monitor of `near`'s window,
    // replacing any sheet already shown.
    static void present(std::shared_ptr<SessionUI> ui, const SessionUI::ActionContext& ctx, Gtk::Widget& near);
    // The sheet now on screen, or none.
    static NewButtonSheet* current();

    NewButtonSheet(std::shared_ptr<SessionUI> ui, SessionUI::ActionContext ctx);
    ~NewButtonSheet() override;

    // The parts the tests reach.
    Gtk::Widget& card();
    Gtk::Widget& backdrop();
    bool createEnabled() const;
    void create();
    void cancel();

private:
    class Parts;
    void refresh();
    void startEntrance();
    std::string description() const;

    std::weak_ptr<SessionUI> ui_;
    SessionUI::ActionContext ctx_;
    std::string key_;
    std::unique_ptr<Parts> parts_;
    std::vector<sigc::connection> connections_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool updating_ = false;
};

}  // namespace tarvish
