#pragma once
// Actions performs what a bar button or a confirmed action card asks for, for one session: a
// resolved action record (a JSON object whose `type` names what to do) is opened, copied,
// typed, run, saved or attached, and the outcome reported once through a completion: success
// with an optional short message, or failure with a sentence the user sees unchanged.
//
// A namespace without state: everything it touches belongs to the tab, reached through its
// ActionHost (the tab's bar controller), or to the file system. Called on the main thread;
// completions run on the main thread, most before run() returns, later for launches handed to
// the desktop, commands run in the background and keys saved to the keyring or through a
// command.
//
// To add an action type: a row in the dispatch table of Actions.cpp (its exact `type` name and
// handler), its handler, the fields it reads in ActionRecord, and its rows in
// tests/actions/ActionsTest.cpp.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "actions/ActionHost.hpp"
#include "actions/ActionRecord.hpp"
#include "core/BarItem.hpp"
#include "platform/TarvishError.hpp"

namespace tarvish {

class CoreEngine;

namespace Actions {

// Success with an optional message, or the failure.
using Outcome = Result<std::optional<std::string>>;
using Done = std::function<void(Outcome)>;

// Text types that openDocument gives to the configured document application.
inline constexpr const char* documentExtensions[] = {"md", "mdx", "markdown", "txt", "csv", "json", "log", "rtf"};
// The most of a failing command's output shown as its message, in characters.
inline constexpr size_t shownOutput = 300;
inline constexpr double backgroundTimeout = 1800;
inline constexpr double loginTimeout = 330;  // commands that begin with "tarvish-login "
inline constexpr double envCommandTimeout = 60;

void run(const ActionRecord& action, const std::optional<BarItem>& item, ActionHost& host, Done done);

// Saves `value` under `name` where the action's `destination` says: the keyring, a command's
// standard input, or an environment file of the project (".env.local" by default).
void saveEnv(const std::string& name, const std::string& value, const ActionRecord& action,
             const std::string& project, CoreEngine& engine, Done done);

// A leading "~" expanded; a relative path joined to the project folder (an empty one is the
// project folder itself); an absolute path unchanged.
std::string absolute(const std::string& path, const std::string& project);

// Opens a file: text documents with the configured document application (`docApp`: missing
// means the desktop's text editor, "default" the default application for the file, else an
// application id), everything else with its default application. Programs and scripts are
// refused.
void openDocument(const std::string& path, const ActionHost& host, Done done);

// The command line with `-A` given to every `sudo` that runs as a command (at the start, or
// after ; & | ( or a line break), so that sudo asks its password through our password window
// and only those parts run as root; nothing when the line runs no sudo.
std::optional<std::string> withAskpass(const std::string& command);
// The password window program given to sudo (tarvish-askpass beside this executable).
std::string askpassProgram();

}  // namespace Actions
}  // namespace tarvish
