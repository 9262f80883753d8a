#pragma once
// MoveInvite offers to move a chat from an outside terminal into the application when the user
// types /tarvish there. This is the part the socket needs; the outside-terminal work fills it in.
// Main thread.
#include <string>

namespace tarvish {

// User-defaults keys of the outside terminals.
inline constexpr const char* slashTarvishChoiceKey = "slashTarvishChoice";
inline constexpr const char* terminalControlOKKey = "terminalControlOK";

namespace MoveInvite {
// The /tarvish trigger of a session: with the remembered choice "app" the chat moves into the
// application; with "terminal" nothing happens; otherwise the invite shows.
void onSlash(const std::string& sessionId);
}

}  // namespace tarvish
