/*
 * Turns the application's own environment into the program, arguments and variables a tab's shell
 * starts with. The build function fills one map in layers, and a later write wins: inherited
 * entries minus the dropped ones, fixed terminal and TARVISH_ values, extra entries that pass
 * refusedName, then the start-up hook for the kind of shell. checkExtra makes the same tests but
 * answers with an error where build silently skips the entry. No state is kept between calls.
 */
#include "sessions/SessionEnvironment.hpp"

#include <unistd.h>

#include <string_view>

extern char** environ;

namespace tarvish::SessionEnvironment {

namespace {

bool inheritedToDrop(std::string_view name) {
    // Claude Code's variables would make the shell's Claude think it runs inside another one;
    // the application's own would point hooks at another run's socket or session.
    return name == "CLAUDECODE" || name == "TERM_SESSION_ID" || name.rfind("CLAUDE_CODE_", 0) == 0 ||
           name.rfind("TARVISH_", 0) == 0;
}

bool endsWith(std::string_view text, std::string_view tail) {
    // The size test must come first: with a text shorter than the tail the subtraction would wrap
    // round and compare would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool plainName(std::string_view name) {
    // Emptiness is tested before name[0] is read, which an empty view does not allow.
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool refusedName(const std::string& name) {
    static const char* const exact[] = {"BASH_ENV", "ENV", "PROMPT_COMMAND", "ZDOTDIR", "PATH", "SHELLOPTS", "BASHOPTS"};
    // The shape test also keeps out names holding "=": "PATH=x" matches no entry of the list, yet
    // joined to its value it would set PATH.
    if (!plainName(name)) return true;
    for (const char* n : exact)
        if (name == n) return true;
    return name.rfind("LD_", 0) == 0 || name.rfind("TARVISH_", 0) == 0 || name.rfind("BASH_FUNC_", 0) == 0;
}

Status checkExtra(const std::map<std::string, std::string>& extraEnv) {
    for (const auto& [name, value] : extraEnv) {
        if (refusedName(name))
            return TarvishError(name + " can't be set for a terminal, because it changes how programs or the shell start.");
        if (value.find('\0') != std::string::npos) return TarvishError("The value of " + name + " has a zero byte in it.");
    }
    return okStatus();
}

ShellLaunch build(const Inputs& in) {
    std::map<std::string, std::string> env;
    for (const auto& entry : in.inherited) {
        auto eq = entry.find('=');
        // Entries without a name are skipped. Only the first "=" splits, so "A=b=c" gives A the
        // value "b=c".
        if (eq == std::string::npos || eq == 0) continue;
        std::string name = entry.substr(0, eq);
        if (inheritedToDrop(name)) continue;
        env[name] = entry.substr(eq + 1);
    }

    std::string shell = in.shell.empty() ? "/bin/bash" : in.shell;

    env["TERM"] = "xterm-256color";
    env["COLORTERM"] = "truecolor";
    env["TERM_PROGRAM"] = "Tarvish";
    // Only a default: an inherited LANG is kept, even an empty one.
    if (!env.count("LANG")) env["LANG"] = "en_US.UTF-8";
    env["TARVISH_HOME"] = in.integrationDir;
    env["TARVISH_SOCKET"] = in.socketPath;
    env["TARVISH_SESSION"] = in.sessionId;
    env["TARVISH_HOST"] = "mac";  // a wire value the hook tool and the core script rely on

    for (const auto& [name, value] : in.extraEnv) {
        if (refusedName(name) || value.find('\0') != std::string::npos) continue;
        env[name] = value;
    }

    ShellLaunch launch;
    launch.shell = shell;
    // The per-shell start-up files come last, so they win over extraEnv.
    const std::string home = env["TARVISH_HOME"];
    if (endsWith(shell, "zsh")) {
        // Keeps the inherited ZDOTDIR under another name before the next line overwrites it;
        // extraEnv can't have supplied it, as refusedName rejects that name.
        if (auto z = env.find("ZDOTDIR"); z != env.end()) env["TARVISH_USER_ZDOTDIR"] = z->second;
        env["ZDOTDIR"] = home + "/shell/zsh";
        launch.args = {"-il"};
    } else if (endsWith(shell, "bash")) {
        launch.args = {"--rcfile", home + "/shell/bashrc", "-i"};
    } else {
        auto path = env.find("PATH");
        // The integration folder's bin goes in front, so its programs are found first; without an
        // inherited PATH the result is home + "/bin:/usr/bin:/bin".
        env["PATH"] = home + "/bin:" + (path != env.end() ? path->second : std::string("/usr/bin:/bin"));
        launch.args = {"-il"};
    }
    // "/bin/zsh" gets "-zsh" as argument zero. Bash is left out because as a login shell it would
    // read the profile files and not the --rcfile given above.
    if (!endsWith(shell, "bash")) {
        auto slash = shell.rfind('/');
        launch.argv0 = "-" + (slash == std::string::npos ? shell : shell.substr(slash + 1));
    }

    launch.env.reserve(env.size());
    for (const auto& [name, value] : env) launch.env.push_back(name + "=" + value);
    return launch;
}

std::vector<std::string> processEnvironment() {
    std::vector<std::string> out;
    // The array ends with a null pointer, and environ itself may be null.
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}

}  // namespace tarvish::SessionEnvironment
