#pragma once
// DetachedTarget is the outside terminal a session runs in (a tmux pane on Linux): which
// program, which process, which terminal device. It types lines into that terminal. This is the
// part the central state needs; the outside-terminal work fills in finding and typing.
// Owned by its Session (shared with the bar window). Main thread.
#include <cstdint>
#include <functional>
#include <memory>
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

    // How outside programs and their windows are found. The outside-terminal work fills these
    // in; tests replace them. Until then a program is found by its process name and windows are
    // never known.
    struct Lookup {
        std::function<std::optional<pid_t>(const std::string& bundleId)> runningApp;
        std::function<std::optional<std::uint32_t>(const std::string& tty)> terminalWindow;
        std::function<std::optional<std::uint32_t>(pid_t pid)> frontWindow;
        std::function<bool(pid_t pid)> isFullScreen;
    };
    static Lookup lookup;

    // A target for the first running program with that name; none for an empty name or when
    // none runs.
    static std::shared_ptr<DetachedTarget> find(const std::string& bundleId);
    // The window whose terminal has this device; none when unknown.
    static std::optional<std::uint32_t> terminalWindow(const std::string& tty);
    // The program's front window; none when unknown.
    static std::optional<std::uint32_t> frontWindow(pid_t pid);
    // The program's front window fills its screen.
    static bool isFullScreen(pid_t pid);
};

}  // namespace tarvish
