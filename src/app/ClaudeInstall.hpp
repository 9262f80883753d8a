#pragma once
// ClaudeInstall offers to install Claude Code when a new tab should start it and it is not on
// this computer: the tab's bar asks, in the card used for Claude's own questions, and "Install"
// types the vendor's installer into the tab's shell, followed by the command the tab was to
// start. The installer and plans addresses are build settings (https only), never values from
// the catalog or the core script. Main thread.
#include <string>

namespace tarvish {

class AppState;
class Session;

namespace ClaudeInstall {

inline constexpr const char* question =
    "Claude Code isn't on this computer yet. Install it? It needs a paid Claude plan (Pro or Max).";
inline constexpr const char* installOption = "Install";
inline constexpr const char* plansOption = "See plans";
inline constexpr const char* installScript = TARVISH_CLAUDE_INSTALL_URL;
inline constexpr const char* plans = TARVISH_CLAUDE_PLANS_URL;

// "curl -fsSL <install script> | bash && $HOME/.local/bin/claude": downloads and runs the
// vendor's installer, then starts the freshly installed claude.
std::string installerCommand();
// The command starts Claude Code: it is "claude" or begins with "claude " (not "claudette").
bool startsClaude(const std::string& command);
// The installer command followed by the command without its leading word "claude".
std::string line(const std::string& command);

// Makes the offer on the session's bar, on the next main-queue turn.
void offer(Session& session, const std::string& command, AppState& app);

}  // namespace ClaudeInstall
}  // namespace tarvish
