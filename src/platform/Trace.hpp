#pragma once
// The trace log (tarvish.log in the data folder) and the removal of stale socket files: the two
// services that work on the data and run folders directly. Any thread.
#include <string>
#include <string_view>

namespace tarvish {

// Appends one dated line to tarvish.log in the data folder with a single write on an O_APPEND
// descriptor, so lines from several threads never interleave. Never fails outward.
void trace(std::string_view text);

// Appends the bytes to a log file (created 0600) with a single write on an O_APPEND descriptor;
// past 5 MB the file moves to <path>.1 (replacing the one before), so a log never grows without
// bound. Never fails outward.
void appendLogLine(const std::string& path, std::string_view line);

// Removes socket files of earlier runs whose process is gone (mac-<pid>.sock in the run folder).
void cleanStaleSockets();

}  // namespace tarvish
