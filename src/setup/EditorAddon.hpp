#pragma once
// EditorAddon keeps the editor add-on up to date in the installed editors. This is the part the
// launch and the check modes need; the setup work fills it in.
#include <string>
#include <vector>

namespace tarvish::EditorAddon {

// Brings the add-on up to date on Background; returns at once.
void ensure();
// The broken editor add-on rules as sentences.
std::vector<std::string> selfCheck();

}  // namespace tarvish::EditorAddon
