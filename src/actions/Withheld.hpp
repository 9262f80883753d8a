#pragma once
// The one rule that keeps a secret value (a key from the keyring, a value the user typed for a
// key) out of text that leaves the runner: a command's output on the bar or in the core
// script, an error line, what Claude is told. Every occurrence of the value, however short,
// becomes "•••"; the search goes on after each mask, so a value that the mask itself holds
// cannot repeat forever. An empty value withholds nothing. Any thread.
#include <string>

#include "platform/JSONValue.hpp"

namespace tarvish::Withheld {

inline constexpr const char* mask = "•••";

std::string from(std::string text, const std::string& value);
// Every string inside the value (members and elements, at any depth); keys stay.
JSONValue from(const JSONValue& v, const std::string& value);

}  // namespace tarvish::Withheld
