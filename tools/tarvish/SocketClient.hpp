#pragma once
// SocketClient sends one request line to the application's hook socket and reads the one-line
// answer, each step bounded in time, so that a hung or missing application never holds Claude
// Code up longer than the bound. Plain POSIX; no GLib, so the tool starts in a few milliseconds.
#include <chrono>
#include <optional>
#include <string>

namespace tarvish::tool {

struct Exchange {
    bool connected = false;               // false: no application listens at the path
    std::optional<std::string> answer;    // the answer line without its newline; none: closed silently
};

// Connects (bounded by connectTimeout), writes `line` and a newline, and reads until the first
// newline or end of file, waiting at most answerTimeout in all.
Exchange exchange(const std::string& socketPath, const std::string& line, std::chrono::milliseconds connectTimeout,
                  std::chrono::milliseconds answerTimeout);

}  // namespace tarvish::tool
