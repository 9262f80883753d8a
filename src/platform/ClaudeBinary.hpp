#pragma once
// ClaudeBinary finds the Claude Code executable, `claude`, where Linux installs put it: the
// sessions that start it, the guests that ask it and the plugins window that runs it all look
// here.
#include <optional>
#include <string>

namespace tarvish {

// Where `claude` is looked for; current() reads the environment and the cached login-shell
// answer. Tests build their own.
struct ClaudeSearch {
    std::string home;
    std::optional<std::string> npmPrefix;  // NPM_CONFIG_PREFIX
    std::optional<std::string> nvmDir;     // NVM_DIR, else ~/.nvm
    std::string path;                      // the application's own PATH
    std::optional<std::string> loginShell; // what the login shell's `command -v claude` said

    static ClaudeSearch current(const std::string& home);
};

namespace ClaudeBinary {

// The first executable `claude` of the usual install places, in this order: the home folder's
// .local/bin and .claude/local, /opt/homebrew/bin, /usr/local/bin, ~/.npm-global/bin; then
// $NPM_CONFIG_PREFIX/bin, /usr/bin, /home/linuxbrew/.linuxbrew/bin; the newest nvm Node's bin;
// ~/.volta/bin and ~/.bun/bin; the application's PATH; last the login shell's answer as last
// asked. Only stats files, so the main thread may call it (a new session that starts claude).
std::optional<std::string> find();
std::optional<std::string> find(const ClaudeSearch& search);

// Asks the user's login shell for `command -v claude` and keeps the answer for find().
// Blocks for up to a few seconds: Background only. `home` is the HOME the shell gets.
void askLoginShell();
void askLoginShell(const std::string& home);
// The kept answer (none before the first ask, or when the shell knew no `claude`).
std::optional<std::string> loginShellAnswer();
// Forgets the kept answer (tests).
void forgetLoginShellAnswer();

}  // namespace ClaudeBinary
}  // namespace tarvish
