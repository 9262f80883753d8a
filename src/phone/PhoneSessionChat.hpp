#pragma once
// PhoneSessionChat is what the phone's chat of one session holds before the outbox marks it:
// the transcript's messages (PhoneChatCache), the guests' answers and the room's events placed
// among them, and the messages listen-only still keeps. Main thread (the stores and listen-only
// belong to it).
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "transcript/ChatLog.hpp"
#include "platform/JSONValue.hpp"
#include "transcript/AskedAnswer.hpp"
#include "transcript/RoomEvent.hpp"

namespace tarvish {

struct PhoneContext;

namespace PhoneSessionChat {

using Date = std::chrono::system_clock::time_point;

// The session's chat from its transcript, guests and listen-only; empty when no transcript is
// known. The transcript's own shared messages when nothing is merged in. Never null.
std::shared_ptr<const JSONValue::Array> of(PhoneContext& context, const std::string& session);

// The messages with the guests' answers ("asked-<id>", role "guest") and the room's events
// ("room-<id>", role "note", or "user" for a welcome) merged in where they happened.
JSONValue::Array withGuests(const JSONValue::Array& messages, const std::vector<AskedAnswer>& asked,
                            const std::vector<RoomEvent>& events, Date now, const ChatLog::Wording& wording);

// An ISO 8601 time in UTC: "2026-11-26T09:00:00.000Z", or without ".000" when `fraction` is false.
std::string iso(Date at, bool fraction);

}  // namespace PhoneSessionChat
}  // namespace tarvish
