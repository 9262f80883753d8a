#pragma once
// Text modes that show how the group chat behaves without a window: the hook answer a mention
// round gives (--mention-sample) and where stored guest answers land in a transcript's chat
// (--show-merge). Main thread.
#include <iosfwd>
#include <string>

namespace tarvish::ChatDiagnostics {

// The hook answer after one canned guest answer: with `claude`, the context added to Claude's
// prompt; otherwise the reply that stops Claude's turn.
std::string mentionSample(bool claude);

// Reads the transcript's chat and the answers file (a JSON array of stored answers), merges them
// and prints the counts, the ids that occur twice and where each answer landed.
void showMerge(const std::string& transcript, const std::string& answersFile, std::ostream& out);

}  // namespace tarvish::ChatDiagnostics
