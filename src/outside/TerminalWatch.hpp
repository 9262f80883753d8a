#pragma once
// TerminalWatch finds Claude Code started by hand in a tmux pane the user looks at and asks the
// central state to attach a bar to it. Once a second (only after tmux was once reached, and not
// while the "hidden" marker is in the data folder) it asks each of the user's tmux servers for
// the pane in front, and looks for a process named claude on that pane's terminal in /proc.
// A pane is asked about at most every 3 s and gets at most one attach request every 20 s;
// entries past those times are dropped. The tmux servers and /proc are read off the main thread
// (a server that does not answer holds each call for up to its limit), one look at a time; what
// was found is acted on back on the main thread. Created by the application at start, owned by it,
// which it holds weakly. Main thread.
#include <cstdint>
#include <map>
#include <set>
#include <vector>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/MainQueue.hpp"
#include "sessions/Tmux.hpp"

namespace tarvish {

class OutsideHost;

class TerminalWatch {
public:
    // Starts ticking; `every` false leaves the ticks to the caller (tests, the benchmark).
    explicit TerminalWatch(std::weak_ptr<OutsideHost> host, bool every = true);

    static constexpr double tickSeconds = 1.0;
    static constexpr double checkAgainAfter = 3.0;
    static constexpr double attemptAgainAfter = 20.0;
    static constexpr double movedQuietFor = 1800.0;

    // One look at the panes in front: read off the main thread, acted on when it comes back.
    // Nothing happens while the previous look is still under way.
    void tick();
    // Whether a look is under way.
    bool looking() const { return looking_; }

    // The Claude Code process on the terminal device, by its process id: one whose name is
    // "claude" or whose program path ends in "/claude". None when the device has none.
    static std::optional<pid_t> claudeOn(const std::string& tty);
    // Its working folder.
    static std::optional<std::string> claudeFolder(const std::string& tty);

    size_t checkedCount() const { return checked_.size(); }
    size_t attemptedCount() const { return attempted_.size(); }

private:
    // A pane in front, as one look found it.
    struct Front {
        Tmux::PaneId pane;
        std::string tty;
        pid_t server = 0;
        std::optional<std::string> folder;  // Claude Code's working folder; none without Claude
    };
    void prune(double now);
    void found(const std::vector<Front>& fronts);

    std::weak_ptr<OutsideHost> host_;
    Timer timer_;
    std::map<Tmux::PaneId, double> checked_;
    std::map<Tmux::PaneId, double> attempted_;
    bool looking_ = false;
    // Lives as long as the watcher: a look that comes back after it went does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarvish
