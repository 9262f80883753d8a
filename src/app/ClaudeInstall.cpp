#include "app/ClaudeInstall.hpp"

#include "app/AppState.hpp"
#include "sessions/Session.hpp"
#include "sessions/SessionUI.hpp"

namespace tarvish::ClaudeInstall {

void offer(Session& session, const std::string& command, AppState& app) {
    AppState::trace("claude missing: install offered session=" + session.id.substr(0, 8));
    if (auto ui = app.ui(session.id))
        ui->toast("Claude Code isn't installed. Install it, then run: " + command, false, true);
}

}  // namespace tarvish::ClaudeInstall
