#pragma once
// DetachedTarget is the outside terminal a session runs in (a tmux pane on Linux): which
// program, which process, which terminal device. It types lines into that terminal. This is the
// part the central state needs; the outside-terminal work fills in finding and typing.
// Owned by its Session (shared with the bar window). Main thread.
#include <optional>
#include <string>
#include <sys/types.h>

namespace tarvish {

class DetachedTarget {
public:
    DetachedTarget(std::string bundleId, pid_t pid) : bundleId(std::move(bundleId)), pid(pid) {}

    const std::string bundleId;
    const pid_t pid;
    std::optional<std::string> tty;  // set by attaching

    // Types one submitted line into the outside terminal; failures are only traced.
    void typeLine(const std::string& text);

    // Runs a command in a new outside terminal working in cwd; false when that cannot be done.
    static bool openCommand(const std::string& command, const std::string& cwd);
};

}  // namespace tarvish
