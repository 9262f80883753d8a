#include "sessions/PtyTerminal.hpp"

#include <sys/wait.h>

namespace tarvish {

PtyTerminal::PtyTerminal() : terminal_(Terminal::create()) {
    // The callbacks are read when each report comes, so the session may set them at any time.
    connections_.push_back(terminal_->output.connect([this](std::string_view bytes) {
        if (onOutput) onOutput(bytes);
    }));
    connections_.push_back(terminal_->model().titleChanged.connect([this](const std::string& t) {
        if (onTitle) onTitle(t);
    }));
    connections_.push_back(terminal_->model().directoryReported.connect([this](const std::string& d) {
        if (onFolder) onFolder(d);
    }));
    connections_.push_back(terminal_->exited.connect([this](int status) {
        if (onExited) onExited(exitCode(status));
    }));
}

PtyTerminal::~PtyTerminal() {
    for (auto& c : connections_) c.disconnect();
    // Closing a tab ends its shell; dropping the terminal also hangs it up.
    terminal_->terminate();
}

int PtyTerminal::exitCode(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return waitStatus;
}

Status PtyTerminal::spawn(const ShellLaunch& launch, const std::string& cwd) {
    PtyCommand command;
    command.program = launch.shell;
    command.args = launch.args;
    command.argv0 = launch.argv0.value_or("");
    command.env = launch.env;
    command.cwd = cwd;
    Status started = terminal_->start(command);
    if (!started) {
        // Said in the tab itself, so the user sees why it stays empty.
        terminal_->showText("\r\n" + started.error().message + "\r\n");
        if (onExited) onExited(127);
    }
    return started;
}

void PtyTerminal::terminateChild() { terminal_->terminate(); }

void PtyTerminal::send(std::string_view text) { terminal_->send(text); }

bool PtyTerminal::bracketedPaste() const { return terminal_->model().bracketedPaste(); }
pid_t PtyTerminal::shellPid() const { return terminal_->pid(); }

std::vector<std::string> PtyTerminal::visibleRows() const { return terminal_->visibleRows(); }

}  // namespace tarvish
