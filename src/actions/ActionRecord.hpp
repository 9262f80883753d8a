#pragma once
// ActionRecord is one resolved action as the runner and the bar controller use it: the action's
// JSON object (`type` and its parameters, as the core script resolved it) read once into
// fields. A missing or mistyped member reads as its default. A plain value; any thread.
//
// To add a parameter: its field here and its line in ActionRecord::from.
#include <optional>
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"

namespace tarvish {

struct ActionRecord {
    // Where a runCommand action runs.
    static constexpr const char* newTerminal = "newTerminal";
    static constexpr const char* inSession = "session";
    static constexpr const char* background = "background";

    JSONValue json;    // the whole action, as it was read
    std::string type;  // "openUrl", "runCommand"... (the runner's dispatch table)

    std::string url;     // openUrl
    std::string path;    // openFile, viewArtifact, revealInFinder
    std::string domain;  // connectDomain
    std::string text;    // sendText; copy
    std::optional<std::string> file;  // copy: a project file, which wins over `text`
    bool submit = false;  // sendText: submit the text
    bool speak = false;   // notifyWhenDone
    std::optional<std::string> about;  // notifyWhenDone
    std::string rule;    // allowCommand
    std::string keys;    // sendKeys
    std::vector<std::string> files;  // reviewChanges (string entries only)
    std::string name;    // envValue: the variable name
    std::string helpUrl;  // envValue: the page that tells how to get the key

    // runCommand
    std::optional<std::string> command;
    std::optional<std::string> cwd;
    std::optional<std::string> destination;  // newTerminal, inSession or background; none: newTerminal

    // envValue: where the key is saved (`destination`, an object there).
    std::string saveKind;                  // "keychain", "command", else a file
    std::string saveCommand;               // "command": the command that reads the value
    std::optional<std::string> saveFile;   // a file: its name; none: the default file

    static ActionRecord from(const JSONValue& action);
    // The action run where it opens no window: one that would run in a new terminal (named or
    // by default) runs in the background instead. For an offer's item run at once and a to-do
    // run from the phone.
    static JSONValue withoutNewTerminal(const JSONValue& action);

    // Where a runCommand runs, newTerminal when not given.
    std::string runsIn() const { return destination.value_or(newTerminal); }
    bool runsInBackground() const { return type == "runCommand" && destination == std::string(background); }
};

}  // namespace tarvish
