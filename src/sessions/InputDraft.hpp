#pragma once
// InputDraft reads the draft in Claude Code's input box from the terminal's visible rows. This is
// the part the checks need; the input-draft work fills in the reading. Any thread.
#include <string>
#include <vector>

namespace tarvish::InputDraft {

// The broken rules of the input-draft reader as sentences (empty when all hold).
std::vector<std::string> selfCheck();

}  // namespace tarvish::InputDraft
