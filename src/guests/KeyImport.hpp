#pragma once
// KeyImport saves a guest provider's key given on standard input (`--import-key <provider>`):
// the pasted text goes through the core script's clean-up like a key pasted into the app.
// Exit statuses: 0 saved, 1 nothing saved, 64 unknown provider. Main thread.
#include <ostream>
#include <string>

namespace tarvish::KeyImport {

int run(const std::string& provider, const std::string& input, std::ostream& out);
// A message cut to its first sentence (split at every "."; the first non-empty piece), less a
// leading "That ".
std::string firstSentence(const std::string& message);

}  // namespace tarvish::KeyImport
