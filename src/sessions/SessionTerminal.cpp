/*
 * Records the launch and folder and marks itself running, without starting a process.
 */
#include "sessions/SessionTerminal.hpp"

namespace tarvish {

Status HeadlessTerminal::spawn(const ShellLaunch& launch, const std::string& cwd) {
    launched = launch;
    launchedIn = cwd;
    running = true;
    return okStatus();
}

}  // namespace tarvish
