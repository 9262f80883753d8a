#pragma once
// Texts compared between the phone and Claude Code (prompts, outbox entries, transcript lines)
// are compared by their words: split at Unicode white space, empty pieces dropped, joined by
// single blanks. Pure; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvish::PhoneText {

std::string norm(std::string_view text);

// Counts and cuts by characters as a reader sees them: a combining mark, a joiner or a
// variation selector stays with the character before it. Invalid bytes count one each.
size_t characters(std::string_view text);
std::string prefix(std::string_view text, size_t characters);

}  // namespace tarvish::PhoneText
