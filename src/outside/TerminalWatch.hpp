#pragma once
// TerminalWatch finds Claude Code started by hand in a tmux pane the user looks at and asks the
// central state to attach a bar to it. Once a second (only after tmux was once reached, and not
// while the "hidden" marker is in the data folder) it asks each of the user's tmux servers for
// the pane in front, and looks for a process named claude on that pane's terminal in /proc.
// A pane is asked about at most every 3 s and gets at most one attach request every 20 s;
// entries past those times are dropped. Created by AppState::boot, owned by the state, which it
// holds weakly. Main thread.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/MainQueue.hpp"

namespace tarvish {

class AppState;

class TerminalWatch {
public:
    // Starts ticking; `every` false leaves the ticks to the caller (tests, the benchmark).
    explicit TerminalWatch(std::weak_ptr<AppState> app, bool every = true);

    static constexpr double tickSeconds = 1.0;
    static constexpr double checkAgainAfter = 3.0;
    static constexpr double attemptAgainAfter = 20.0;
    static constexpr double movedQuietFor = 1800.0;

    // One look at the panes in front.
    void tick();

    // The Claude Code process on the terminal device, by its process id: one whose name is
    // "claude" or whose program path ends in "/claude". None when the device has none.
    static std::optional<pid_t> claudeOn(const std::string& tty);
    // Its working folder.
    static std::optional<std::string> claudeFolder(const std::string& tty);

    size_t checkedCount() const { return checked_.size(); }
    size_t attemptedCount() const { return attempted_.size(); }

private:
    void prune(double now);

    std::weak_ptr<AppState> app_;
    Timer timer_;
    std::map<std::uint32_t, double> checked_;
    std::map<std::uint32_t, double> attempted_;
};

}  // namespace tarvish
