#pragma once
// The commands Claude runs in a Tarvish tab to reach that tab's bar: ask, propose,
// propose-batch, suggest, step, bar, open-session, update (and share, ShareCommand.hpp). Each
// turns its arguments into the one socket request of the same kind; the application's answer is
// printed unchanged, one JSON line. `tarvish help <command>` prints the texts below, which say
// what each command takes and the shapes of what it prints. Pure.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"

namespace tarvish::tool {

// What a command needs besides its arguments: the folder it runs in and the JSON text on
// standard input (read only by the commands that take JSON and were given none).
struct CommandContext {
    std::string cwd;
    std::string txSession;
    std::function<std::string()> readInput;
};

// Whether `name` is one of the commands of this file.
bool isBarCommand(const std::string& name);

// The request for `tarvish <name> <args...>`; none, with a one-line problem, when the arguments
// are not of the command's form.
std::optional<JSONValue> barRequest(const std::string& name, const std::vector<std::string>& args,
                                    const CommandContext& context, std::string& problem);

// Whether the application's answer means the request did what it asked: not refused, not
// invalid and not an error. A question that went away unanswered did not.
bool answerSucceeded(const std::string& name, const std::optional<std::string>& answer);

// The text of `tarvish help <name>`; none for a name that is no command. An empty name gives the
// list of every command.
std::optional<std::string> helpText(const std::string& name);

}  // namespace tarvish::tool
