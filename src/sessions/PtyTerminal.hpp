#pragma once
// PtyTerminal is a session's terminal on a real pseudo-terminal: it runs the shell through a
// Terminal (pty, screen model, outgoing queue) and turns the Terminal's reports into the
// session's callbacks (output, title, folder, exit). It draws nothing; the GTK view
// (TarvishTerminalView) derives from it and adds the drawing, the overlays and the focus.
// Without a display it is what headless runs use for a real shell. Owned by its Session.
// Main thread.
#include <sigc++/sigc++.h>

#include <memory>

#include "sessions/SessionTerminal.hpp"
#include "sessions/Terminal.hpp"

namespace tarvish {

class PtyTerminal : public SessionTerminal {
public:
    PtyTerminal();
    ~PtyTerminal() override;

    Status spawn(const ShellLaunch& launch, const std::string& cwd) override;
    void terminateChild() override;
    void send(std::string_view text) override;
    bool bracketedPaste() const override;
    std::vector<std::string> visibleRows() const override;
    const TerminalModel* screen() const override { return &terminal_->model(); }
    void refreshBubbles() override {}
    bool inWindow() const override { return false; }
    void focus() override {}
    pid_t shellPid() const override;

    const std::shared_ptr<Terminal>& terminal() const { return terminal_; }

    // The exit code of a wait status: the code of a normal exit, 128 + the signal's number for
    // a child killed by a signal.
    static int exitCode(int waitStatus);

private:
    std::shared_ptr<Terminal> terminal_;
    std::vector<sigc::connection> connections_;
};

}  // namespace tarvish
