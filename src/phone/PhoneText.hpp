#pragma once
// Texts compared between the phone and Claude Code (prompts, outbox entries, transcript lines)
// are compared by their words: split at Unicode white space, empty pieces dropped, joined by
// single blanks. Pure; any thread.
#include <string>
#include <string_view>

namespace tarvish::PhoneText {

std::string norm(std::string_view text);

}  // namespace tarvish::PhoneText
