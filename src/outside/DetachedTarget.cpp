#include "outside/DetachedTarget.hpp"

#include "app/AppState.hpp"

namespace tarvish {

void DetachedTarget::typeLine(const std::string& text) {
    if (text.empty()) return;
    // Typing into outside terminals arrives with their own work; until then the line is dropped
    // and the drop is visible in the trace.
    AppState::trace("outside: no typing into " + bundleId + " yet; line dropped");
}

bool DetachedTarget::openCommand(const std::string&, const std::string&) {
    AppState::trace("outside: no outside terminal to open a command in yet");
    return false;
}

}  // namespace tarvish
