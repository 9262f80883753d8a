#pragma once
// InvitePanel is the move-in invite's window: undecorated, the invite's size, holding the
// MoveModalRoot. Escape closes the invite and Return launches, as the card's close button and
// "Launch Tarvish" do; the window manager's close counts as the close button. Its buttons answer
// debug presses for the session. install() lets MoveInvite show it. Main thread.
namespace tarvish::InvitePanel {

void install();

}  // namespace tarvish::InvitePanel
