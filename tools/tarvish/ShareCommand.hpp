#pragma once
// `tarvish share`: Claude asks to show a guest lines of a file or a snippet. The options become
// one socket request of kind "share"; the application asks the user and answers with a status
// and a sentence for Claude.
#include <optional>
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"

namespace tarvish::tool {

// The request for `share --to <guest|room> [--file <path> [--lines 10-80]] [--text <snippet>]
// [--note <why>]` run in folder cwd; none, with the problem in `problem`, when the options are
// not of that form.
std::optional<JSONValue> shareRequest(const std::vector<std::string>& args, const std::string& cwd,
                                      const std::string& txSession, std::string& problem);

// What to print of the application's answer, and whether the part was shared.
struct ShareOutcome {
    std::string message;
    bool shared = false;
};
ShareOutcome shareOutcome(const std::optional<std::string>& answer);

}  // namespace tarvish::tool
