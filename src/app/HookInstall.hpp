#pragma once
// HookInstall puts Tarvish into Claude Code's reach: the hook entries in Claude Code's user
// settings (~/.claude/settings.json), the `tarvish` tool linked into ~/.local/bin, and the
// /tarvish slash-command file in ~/.claude/commands. Stateless; main thread (small files,
// written synchronously). The application delegate calls it at launch, from the first-run
// window and from the menu; it shows the alert that installCommand() words.
#include <string>

#include "platform/JSONValue.hpp"
#include "platform/TarvishError.hpp"

namespace tarvish::HookInstall {

// Where the installation reads and writes; the defaults are the user's home folder and the
// application's resources folder.
struct Places {
    std::string home;
    std::string resources;
};
Places defaultPlaces();

// Claude Code ends a hook after its own time-out (30 s for a prompt hook), while the
// application may hold a prompt for a mention round (165 s) or the user (600 s).
constexpr int hookTimeoutSeconds = 600;

// The hook command for a subcommand: the tool's path in single quotes (a quote inside written
// as '\''), one blank, the subcommand.
std::string hookCommand(const std::string& home, const std::string& subcommand);

// The settings object with this application's hook groups in place (pure): old hook-stop
// groups dropped from Stop, one group per event (SessionStart, SessionEnd, UserPromptSubmit,
// PostToolUse, PreToolUse, Stop, SubagentStop) added where none of ours is, our hooks without
// a time-out given hookTimeoutSeconds; every other member unchanged.
JSONValue withHooks(const JSONValue& settings, const std::string& home);

// Writes the hook entries. False when nothing was written: the settings file exists but holds
// no members or does not parse, or the write failed (the old file then stays).
bool installClaudeHooks(const Places& places = defaultPlaces());

// Links the tool, copies the slash-command file and writes the hooks. True when all three
// worked; the pieces that worked stay.
bool installTerminalSetup(const Places& places = defaultPlaces());

// The alert that the menu's install command shows afterwards.
struct Alert {
    bool ok = false;
    std::string message;
    std::string informative;
};
// Links the tool alone. pathVariable is the application's own PATH, to tell the user whether
// their shell finds ~/.local/bin.
Alert installCommand(const std::string& pathVariable, const Places& places = defaultPlaces());

// Places ~/.local/bin/tarvish as a symbolic link to the shipped tool. What is there already is
// replaced only when it is a symbolic link or a copy of the shipped tool; a folder or someone
// else's file is left alone and reported.
Status linkTool(const Places& places);

}  // namespace tarvish::HookInstall
