#pragma once
// ClaudeInstall offers to install Claude Code when a session should start it and it is not on
// this computer. This is the part the central state needs; the install offer fills it in.
// Main thread.
#include <memory>
#include <string>

namespace tarvish {

class AppState;
class Session;

namespace ClaudeInstall {

// Offers the install for this session; the command runs once Claude Code is installed.
void offer(Session& session, const std::string& command, AppState& app);

}  // namespace ClaudeInstall
}  // namespace tarvish
