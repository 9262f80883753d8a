#pragma once
// The trace log (tarvish.log in the data folder) and the removal of stale socket files: the two
// services that work on the data and run folders directly. Any thread.
#include <string_view>

namespace tarvish {

// Appends one dated line to tarvish.log in the data folder with a single write on an O_APPEND
// descriptor, so lines from several threads never interleave. Never fails outward.
void trace(std::string_view text);

// Removes socket files of earlier runs whose process is gone (mac-<pid>.sock in the run folder).
void cleanStaleSockets();

}  // namespace tarvish
