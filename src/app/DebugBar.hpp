#pragma once
// DebugBar is the part of the debug commands that reads and presses one session's bar: the bar's
// state as one JSON object (debug-bar) and a press by label (debug-click), which goes through a
// fixed list of rules so that a script names a button the way a user sees it. Only reached with
// TARVISH_DEBUG=1, from AppState::debug. Main thread.
#include <string>

namespace tarvish {

class AppState;
class SessionUI;

namespace DebugBar {

// {"mode","session","sessions","toast","error","preview","bar"}, in this order: the bar's mode
// as text ("tool:<id>", "action:<label>", "idle", "proposal" or "batch"), the session's id, the
// number of open sessions, the toast and the card's error line (empty when none), the action the
// open card would run (null when none) and the core script's bar of the session. While the bar
// shows the activity pill, "activity" holds its words ("label") and whether its panel is open.
std::string state(AppState& app, SessionUI& ui);

// Presses the bar button whose label the request names; the first rule that matches acts:
// the fixed labels (Confirm, Reject, "Turn on…", Done, Cancel, Screenshot, New Action, Speak,
// Save), then the takeover card's buttons (by call to action, label prefix or title prefix), the
// pinned and contextual items, a tool's name, the open tool menu's presets, and last a visible
// card, sheet or bar widget by its label (WidgetPress; only with a display). The reply is
// {"ok":true}, {"ok":true,"from":"takeover"} or {"ok":false,"error":"no such button"}.
//
// To add a rule: put it where it must be tested in the order, and add a row to DebugBarTest.
std::string click(AppState& app, SessionUI& ui, const std::string& label);

}  // namespace DebugBar
}  // namespace tarvish
