#pragma once
// VoiceLines says a short recorded line when something happens (Claude is done with a job the
// user asked to hear about). The clips are MP3 files made at build time, grouped by category;
// one is picked at random, never the same one twice in a row when there is a choice. When no
// clip of the category can be played, a fallback text is spoken with espeak-ng instead (its
// WAV is cached). play() returns how long the line lasts, so that a caller can wait for it.
// Main thread; playback runs on GStreamer's threads.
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
// The clip names of a category, in table order.
std::vector<std::string> clips(VoiceCategory category);
// The folders searched for clips, in order: the resources' voice folder, the installed one,
// TARVISH_REPO's, then resources/voice beside the executable and up to five folders above it.
std::vector<std::string> folders();
// "<folder>/<name>.mp3" in the first folder that has it.
std::optional<std::string> file(const std::string& name);
// Plays a clip of the category (or speaks the fallback); the seconds it lasts, 0 for nothing.
double play(VoiceCategory category, const std::optional<std::string>& fallback = std::nullopt);
// The clip name last handed to the player.
std::optional<std::string> lastLine();

// Speaks the text with espeak-ng through the same player; the estimate below (0 without
// espeak-ng). The first time a text is spoken its WAV is made in the background first.
double say(const std::string& text);
// The spoken fallback's length estimate: characters / 12 + 0.5 seconds.
inline double spokenLength(const std::string& text) { return static_cast<double>(text.size()) / 12 + 0.5; }

}  // namespace VoiceLines
}  // namespace tarvish
