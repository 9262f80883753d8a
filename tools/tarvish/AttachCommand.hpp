#pragma once
// `tarvish attach` and `tarvish choose`, run from the /tarvish slash command in a terminal that
// is not a Tarvish tab: the running application's socket is found without TARVISH_SOCKET, and
// the terminal of Claude Code's tmux pane is asked of the tmux server named by $TMUX (Claude
// Code's Bash tool has no controlling terminal of its own). Plain POSIX; no GLib.
#include <optional>
#include <string>
#include <sys/types.h>

namespace tarvish::tool {

// The socket of the running application: the newest mac-<pid>.sock of this user whose process
// lives, in the run folder, else in <tmpRoot>/tarvish-<uid>.
std::optional<std::string> findAppSocket(const std::string& runDir, const std::string& tmpRoot, uid_t uid);

// The pane $TMUX_PANE as the server in $TMUX ("<socket>,<pid>,<n>") tells it: its terminal
// device and the server's socket (`#{socket_path}`), which may lie outside the usual folder
// when the server was started with `tmux -S <path>`.
struct TmuxPane {
    std::string tty;
    std::string socket;
};
std::optional<TmuxPane> tmuxPane(const std::string& tmuxVariable, const std::string& paneVariable);

}  // namespace tarvish::tool
