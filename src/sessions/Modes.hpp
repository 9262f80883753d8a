#pragma once
// Modes keeps listen-only: a flag file per session in the run folder says the session only
// listens, and messages typed meanwhile are held until listen-only is switched off. This is
// the part the central state and the socket need; the listen-only work fills in releasing the
// held messages and switching Claude Code's mode. Main thread.
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tarvish::Modes {

struct HeldMessage {
    std::string id;    // "listen-" + a new UUID
    std::string text;  // trimmed
    std::chrono::system_clock::time_point at;
};

// The flag file's path: run folder + "/listen-" + the session id reduced to letters, digits
// and "-".
std::string flagPath(const std::string& sessionId);
// True when the session's listen-only flag file exists.
bool listening(const std::string& sessionId);
// Keeps a message typed while listen-only is on (blank text is ignored).
void hold(const std::string& sessionId, const std::string& text);
// The messages held for a session, oldest first.
std::vector<HeldMessage> held(const std::string& sessionId);

}  // namespace tarvish::Modes
