#pragma once
// Pty is one child process on a pseudo-terminal: the master side stays with the application,
// the child gets the slave as its controlling terminal in a session of its own. The master is
// non-blocking; reading and writing it is Terminal's job. Destroying a Pty closes the master,
// which hangs up the terminal; it never waits for the child. Main thread.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/TarvishError.hpp"

namespace tarvish {

struct PtyCommand {
    std::string program;            // an absolute path
    std::vector<std::string> args;  // after argument zero
    std::string argv0;              // what the child sees as argument zero; the program when empty
    std::vector<std::string> env;   // NAME=value, the whole environment
    std::string cwd;                // the working folder; the home folder when it is missing
};

class Pty {
public:
    static Result<std::unique_ptr<Pty>> spawn(const PtyCommand& command, int rows, int cols);
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int fd() const { return master_; }
    pid_t pid() const { return pid_; }
    // Sets the grid size; the kernel tells the foreground process with SIGWINCH.
    void resize(int rows, int cols);
    // Hangs up: SIGHUP to the child's process group (unless it was reaped), then the master
    // is closed.
    void hangUp();
    // Closes the master without signalling (the output has ended).
    void closeMaster();
    // The child was reaped: its pid may be reused, so it is never signalled again.
    void childReaped() { pid_ = 0; }

private:
    Pty(int master, pid_t pid) : master_(master), pid_(pid) {}
    int master_;
    pid_t pid_;
};

}  // namespace tarvish
