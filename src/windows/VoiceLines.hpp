#pragma once
// VoiceLines plays recorded voice clips by category. This is the part the central state and
// the check modes need; the voice work fills in the clips and speech. Main thread.
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

enum class VoiceCategory { done, needs, broke, live, design, flow, tapped };

namespace VoiceLines {

// The category names in their declared order ("done|needs|...").
std::vector<std::string> categoryNames();
std::optional<VoiceCategory> category(const std::string& name);
// The category of a done line for a job about `about`: "deploy" gives live, "design" gives
// design, anything else (and nothing) done. Exact text equality.
VoiceCategory finished(const std::optional<std::string>& about);
// The folders searched for clips, in order.
std::vector<std::string> folders();
// Plays a clip of the category (or speaks the fallback); the seconds it plays, 0 for nothing.
double play(VoiceCategory category, const std::optional<std::string>& fallback = std::nullopt);

}  // namespace VoiceLines
}  // namespace tarvish
