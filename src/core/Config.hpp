#pragma once
// The application's configuration, config.json in the data folder: its reading and writing and
// the readers of its keys. Its text belongs to the core script (parseConfig / serializeConfig);
// core/Settings keeps the parsed document, and every part reads the keys it needs through the
// readers below, so that each key and its default is spelled once.
//
// Two protections the plain load-and-save would lack: a file that exists but is not a JSON
// object is moved aside as config.json.bad-<unix time> (and traced) before the first save over
// it, so a hand-edited file with a typo is never lost; and an empty or failed answer from the
// serialiser never truncates the file. Main thread (it calls the core script).
#include <optional>
#include <string>
#include <vector>

#include "platform/JSONValue.hpp"

namespace tarvish {

class CoreEngine;

namespace Config {

// Reads the file (missing or unreadable: the empty text) through the script's parseConfig.
JSONValue load(CoreEngine& engine, const std::string& path);
// Writes the document through serializeConfig, atomically. False when nothing was written.
bool save(CoreEngine& engine, const std::string& path, const JSONValue& config);

// Readers: each key's meaning and its default when absent or of another type.
std::vector<std::string> tools(const JSONValue& config);        // the text entries of `tools`
JSONValue presetOverrides(const JSONValue& config);             // any JSON; {} when absent
bool firstRunDone(const JSONValue& config);                     // false
bool launchClaude(const JSONValue& config);                     // false: a plain shell
// Usage events are opt-in: only an explicit true turns them on.
bool shareUsage(const JSONValue& config);
std::optional<std::string> catalogURL(const JSONValue& config); // none: the script's URLs
std::string catalogChannel(const JSONValue& config);            // "stable"
// How documents are opened: "default" is the desktop's choice, any other text names a program.
std::string docApp(const JSONValue& config);                    // "text editor"
bool onboardingProposalsDone(const JSONValue& config);          // false

}  // namespace Config
}  // namespace tarvish
