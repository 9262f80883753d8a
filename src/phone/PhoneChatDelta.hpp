#pragma once
// PhoneChatDelta decides what of a session's chat a phone must be sent, from the chat keys of
// what it holds and of the chat now. A chat key is a message's id, "#", and the length of its
// text in user-perceived characters (the phone counts the same way), so a reply that grows
// changes its key. A change that is only new messages, grown messages, or old ones leaving the
// front of the window goes out as those messages; anything else as the whole list.
// Pure functions; any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/JSONValue.hpp"

namespace tarvish::PhoneChatDelta {

// "<id>#<characters of text>"; an absent id or text counts as empty.
std::string key(const JSONValue& message);
std::vector<std::string> keys(const JSONValue::Array& messages);
// The id of a key: the part before its last "#" (ids may hold "#" themselves).
std::string_view id(std::string_view key);
// The positions in `now` to send as an append; none means the whole list.
std::optional<std::vector<std::size_t>> toSend(const std::vector<std::string>& sent, const std::vector<std::string>& now);

}  // namespace tarvish::PhoneChatDelta
