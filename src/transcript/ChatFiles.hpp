#pragma once
// ChatFiles names the per-chat files of the `asked` folder and reads and writes their dates.
// Every file of a chat is named after its stem: the chat key kept to letters and numbers (of
// any script), "-" and "_". The answers file alone turns an empty stem into "session"; the
// summary, room, room history and shares files keep the empty stem. Any thread.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarvish::ChatFiles {

// The `asked` folder: the data folder's, unless a check moved it (useFolder).
std::string folder();
// Moves the folder for the rest of the process, or back to the data folder's with "" (the room
// check runs on a throw-away folder, so the user's chats are never touched).
void useFolder(const std::string& path);

std::string stem(std::string_view chatKey);
// "<stem>.json", "session.json" for an empty stem.
std::string answersFile(std::string_view chatKey);
// "<stem><suffix>" in the folder: ".summary.json", ".room.json", ".roomevents.json", ".shares.json".
std::string file(std::string_view chatKey, std::string_view suffix);

// An internet date-time in UTC to the whole second: "2026-11-24T09:00:00Z".
std::string isoSeconds(std::chrono::system_clock::time_point at);
// Reads only that form (an offset "+hh:mm" in place of "Z" too); fractional seconds or any
// other form give none.
std::optional<std::chrono::system_clock::time_point> parseIsoSeconds(std::string_view text);

}  // namespace tarvish::ChatFiles
