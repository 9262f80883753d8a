#pragma once
// Tmux talks to the user's tmux servers, the outside terminals Claude Code runs in: which of
// this user's servers holds a terminal device's pane, which pane a server's user looks at, what
// a pane shows, and keystrokes into a pane. Every call is one tmux process with an argv (no
// shell in between) limited to 3 s; so each call blocks its thread that long at most, and the
// typing runs off the main thread. Any thread.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Shell.hpp"

namespace tarvish::Tmux {

inline constexpr double callLimit = 3.0;

// ${TMUX_TMPDIR:-/tmp}/tmux-<uid>: where this user's servers keep their sockets.
std::string socketFolder();

// The sockets in that folder that belong to this user, live or left behind.
std::vector<std::string> socketFiles();

// The sockets in that folder that belong to this user and whose server answers.
std::vector<std::string> liveSockets();

// `tmux -S <socket> <args...>`, at most 3 s.
ShellResult run(const std::string& socket, const std::vector<std::string>& args);

// The server's process id; none when it does not answer.
std::optional<pid_t> serverPid(const std::string& socket);

// A pane among all the user's servers: pane numbers count within one server only, so a pane is
// its server's socket and its number (the N of "%N").
struct PaneId {
    std::string socket;
    std::uint32_t number = 0;
    auto operator<=>(const PaneId&) const = default;
};

// A pane of a server: its number and its terminal device.
struct Pane {
    std::string socket;
    std::uint32_t number = 0;
    std::string tty;
    PaneId id() const { return {socket, number}; }
};

// The pane whose terminal is tty, looked for in every live server of this user.
std::optional<Pane> paneOfTty(const std::string& tty);

// The pane whose terminal is tty in the server at socket, wherever that socket lies; none when
// the socket is not one of this user's or the server has no such pane.
std::optional<Pane> paneOnServer(const std::string& socket, const std::string& tty);

// The pane the server's user looks at: the active pane of the client that has the focus (when
// the server reports focus), else of the client used last. None without clients.
std::optional<Pane> frontPane(const std::string& socket);

// Whether the server has a pane with this number.
bool paneExists(const std::string& socket, std::uint32_t number);

// The pane's visible rows as text, colours and other escapes taken off.
std::vector<std::string> paneRows(const std::string& socket, std::uint32_t number);

// The text without its terminal escape sequences (CSI, OSC and two-byte escapes).
std::string withoutEscapes(const std::string& text);

// "%12" → 12; none for anything else.
std::optional<std::uint32_t> paneNumber(const std::string& id);

}  // namespace tarvish::Tmux
