#pragma once
// SessionEnvironment builds what a tab's login shell is started with: the cleaned environment
// (Claude Code's and the application's own inherited variables removed), the terminal and
// Tarvish variables, the session's extra environment, and the per-shell start-up files of the
// integration folder. A pure function, so the terminal view only executes its answer. Any thread.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/TarvishError.hpp"

namespace tarvish {

struct ShellLaunch {
    std::string shell;                  // the executable
    std::vector<std::string> args;      // arguments after argument zero
    std::optional<std::string> argv0;   // "-zsh" makes a login shell; none: the shell's path
    std::vector<std::string> env;       // "NAME=value", order not significant
};

namespace SessionEnvironment {

struct Inputs {
    std::vector<std::string> inherited;  // "NAME=value" entries of the application's environment
    std::string shell;                   // the user's login shell
    std::string integrationDir;          // resources + "/integration"
    std::string socketPath;
    std::string sessionId;
    std::map<std::string, std::string> extraEnv;
};

// extraEnv entries whose name is refused (refusedName) are left out.
ShellLaunch build(const Inputs& in);

// Extra environment (from a button, a bar action or the core script) may not set what changes
// how programs or the shell start: the dynamic loader's LD_* variables, BASH_ENV, ENV,
// PROMPT_COMMAND, ZDOTDIR, PATH, SHELLOPTS, BASHOPTS, exported bash functions (BASH_FUNC_*),
// Tarvish's own TARVISH_*, and any name that is not a plain variable name.
bool refusedName(const std::string& name);
// The first refused name as one sentence for the user; ok when every name may be set.
Status checkExtra(const std::map<std::string, std::string>& extraEnv);

// The application's own environment as "NAME=value" entries.
std::vector<std::string> processEnvironment();

}  // namespace SessionEnvironment
}  // namespace tarvish
