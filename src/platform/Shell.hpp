#pragma once
// Shell runs one command line through the user's login shell (`<shell> -lc <line>`) and
// collects what it printed. The call blocks for up to its time-out plus a few seconds, so it is
// never made on the main thread: callers run it on Background and post the result back.
// Outside input never reaches the line: only a command the user or Claude wrote is run this
// way; everything else is a program with an argv (runArgv).
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

struct ShellResult {
    int status = 0;    // exit status; a signal's number + 128 when it was killed
    std::string out;
    std::string err;
    bool timedOut = false;  // the time-out struck and the command was ended
};

namespace Shell {

ShellResult run(const std::string& command, const std::optional<std::string>& cwd = std::nullopt,
                const std::optional<std::string>& stdinText = std::nullopt,
                const std::map<std::string, std::string>& env = {}, double timeoutSeconds = 30);

// The same runner for a program and its arguments, with no shell in between.
ShellResult runArgv(const std::vector<std::string>& argv, const std::optional<std::string>& cwd = std::nullopt,
                    const std::optional<std::string>& stdinText = std::nullopt,
                    const std::map<std::string, std::string>& env = {}, double timeoutSeconds = 30);

// The user's login shell from the password database, else /bin/bash.
std::string loginShell();

// How to run a short sh line with the user's search path: the login shell as `<shell> -lc` when
// it speaks sh; a shell that does not (fish, nu) would not understand the line, so /bin/sh -c
// with the inherited path stands in for it. The line and its positional arguments follow.
std::vector<std::string> lookupShell();

// Wraps a text in single quotes for a shell line, each quote inside written as '\''.
std::string quote(const std::string& text);

// The argv/envp form exec and posix_spawn take: a pointer to each string of v, then a null
// pointer. The pointers are into v's strings, so v must outlive them and stay unchanged.
std::vector<char*> cstrings(std::vector<std::string>& v);

// Ignores SIGPIPE once for the process: a peer that closes a pipe or socket early must give
// an error, not end the application.
void ignoreSigpipe();

// Raises the process's soft limit of open files to its hard limit (once, at start): the phone
// link's listener and the terminals hold many descriptors, and the common soft limit of 1,024 is
// easily reached. The programs the application starts get the soft limit it started with back
// (giveBackOpenFileLimit, right after they are spawned), as they would have had it without us.
void raiseOpenFileLimit();
void giveBackOpenFileLimit(pid_t child);

}  // namespace Shell
}  // namespace tarvish
