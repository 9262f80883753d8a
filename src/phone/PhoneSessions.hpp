#pragma once
// PhoneSessions builds the phone's two screens from the application (PhoneContext), afresh at each call:
// the sessions message (the Claude sessions in tab order, the other known projects, the guests
// that can be mentioned, this build's version state) and the bar message of one session (Claude's
// question or the card that takes the bar over, the shortcuts the phone can use, the toast, the
// working line and mode read off the screen, listen-only, the guests still typing).
// Main thread.
#include <optional>
#include <string>

#include "platform/JSONValue.hpp"

namespace tarvish {

struct PhoneContext;

namespace PhoneSessions {

// The toast that marks a session as working.
inline constexpr const char* workingToast = "Working on it\u2026";

JSONValue sessionsMessage(PhoneContext& context);
JSONValue barMessage(PhoneContext& context, const std::string& session);
// The guests offered for mentions: the ready ones, the API providers that need a key, Claude.
JSONValue::Array mentionable();
// The path with "." components and a trailing "/" dropped; no link is followed.
std::string standardised(const std::string& path);

}  // namespace PhoneSessions
}  // namespace tarvish
