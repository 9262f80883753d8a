#pragma once
// DetachedTarget is the outside terminal a session runs in: a pane of one of the user's tmux
// servers on Linux (bundleId "tmux", the server's process and socket, the pane's terminal
// device). It types lines into that pane, one after another, finds the pane of a terminal
// device and the pane the user looks at, and opens commands in a new window of the pane's
// session. A target for another program can be attached to; nothing is typed into it.
// Owned by its Session (shared with the bar window). Main thread, but for the typing work.
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// The user-defaults key set once a tmux server was found to type into: from then on the
// outside terminals are watched.
inline constexpr const char* terminalControlOKKey = "terminalControlOK";

class DetachedTarget : public std::enable_shared_from_this<DetachedTarget> {
public:
    DetachedTarget(std::string bundleId, pid_t pid, std::string socket = {})
        : bundleId(std::move(bundleId)), pid(pid), socket(std::move(socket)) {}

    static constexpr const char* tmuxBundle = "tmux";
    static constexpr const char* onlyTmux = "Tarvish can only type into Claude running in tmux";
    static constexpr const char* typingFailed = "Tarvish could not type into Claude's tmux pane";

    const std::string bundleId;
    const pid_t pid;
    const std::string socket;        // the tmux server's socket; empty for other programs
    std::optional<std::string> tty;  // set by attaching

    // How a typed line went: none when it was typed, else the one sentence to show.
    using Done = std::function<void(const std::optional<std::string>& failure)>;

    // Types the line into the pane and submits it, after the lines handed over before it. The
    // line's control characters are taken out first (line breaks become blanks), so one call
    // submits one prompt. Each typed line leaves one trace line; done runs on the main thread.
    // Nothing is typed or traced for a terminal device that is not a pseudo-terminal's.
    void typeLine(const std::string& line, Done done = {});

    // The line as it is typed: no C0 or C1 control characters and no DEL, each line break a
    // blank, invalid UTF-8 replaced.
    static std::string typable(const std::string& line);
    // /dev/pts/<digits> and nothing else.
    static bool typableTty(const std::string& tty);

    // Runs a command line the user confirmed in a new window of the pane's tmux session,
    // working in cwd, under the login shell, which stays open after it. False when cwd is not a
    // folder or tmux refused; no file is written.
    bool openCommand(const std::string& command, const std::string& cwd) const;

    // Brings the pane to the user: selects it and switches the client used last to it, off the
    // main thread.
    void show() const;
    // The pane's visible rows; empty when it cannot be read.
    std::vector<std::string> screen() const;
    // The pane's number; none when the server has no pane on tty.
    std::optional<std::uint32_t> pane() const;
    // Whether the server still answers.
    bool serverAlive() const;
    // Whether the server still has the pane with that number.
    bool paneExists(std::uint32_t number) const;

    // How outside programs and their windows are found (a window is a tmux pane, by number).
    // Tests replace these.
    struct Server {
        pid_t pid = 0;
        std::string socket;
    };
    struct Lookup {
        // The program that holds the terminal device: for "tmux", the server with a pane on tty.
        std::function<std::optional<Server>(const std::string& bundleId, const std::optional<std::string>& tty)> runningApp;
        std::function<std::optional<std::uint32_t>(const std::string& tty)> terminalWindow;
        std::function<std::optional<std::uint32_t>(pid_t pid)> frontWindow;
        std::function<bool(pid_t pid)> isFullScreen;
        // Sees every line handed to typeLine once it passed the checks (tests).
        std::function<void(const DetachedTarget&, const std::string& line)> handed;
    };
    static Lookup lookup;
    static const Lookup& standardLookup();

    // A target for the program; none for an empty name or when it does not run.
    static std::shared_ptr<DetachedTarget> find(const std::string& bundleId,
                                                const std::optional<std::string>& tty = std::nullopt);
    // The pane whose terminal is tty; sets "terminalControlOK" once tmux answered.
    static std::optional<std::uint32_t> terminalWindow(const std::string& tty);
    // The pane the server's user looks at.
    static std::optional<std::uint32_t> frontWindow(pid_t pid);
    // Never: a pane is not a window that can fill a screen.
    static bool isFullScreen(pid_t pid);

private:
    struct Pending {
        std::string line;
        Done done;
    };
    void typeNext();

    std::deque<Pending> queue_;
    bool typing_ = false;
};

}  // namespace tarvish
