#pragma once
// The share pictures (--render-share): the chat in which Claude shared part of a file with Grok
// and Grok answered, beside the sheet of what was shared; and the question card in which a guest
// asks to see files, with its list. Built-in sample data; picture mode stays on. Main thread.
#include <string>

#include "checks/ModeDispatcher.hpp"

namespace tarvish::SharePictures {

// The second picture's path: share-question.png in the folder of the first (in the working
// folder when the path names no folder).
std::string questionPath(const std::string& png);

// Writes both pictures, printing "wrote <path>" for each; false when either was not written.
ModeResult render(const ModeCall& call);

}  // namespace tarvish::SharePictures
