#pragma once
// PhoneViews answers a phone that wants to see what a bar item or a to-do opens: the page's
// address when the phone can reach it, the file's contents when it is small and one the
// artifact sheet shows, or one sentence saying why not. A file is read through SafeFile
// (regular files only, no link followed, never past the limit), so a FIFO or a huge file named
// by Claude costs nothing. Main thread (the core script is told what was viewed).
#include <cstddef>
#include <functional>
#include <string>

#include "platform/JSONValue.hpp"

namespace tarvish {

struct BarItem;
struct PhoneContext;

namespace PhoneViews {

// The most bytes of a file sent to the phone.
constexpr std::size_t largestFile = 340000;

// The "file" message for a target (the action's "path", else its "url"), without side effects.
// `shows` says whether the artifact sheet shows a path.
JSONValue fileFor(const std::string& id, const std::string& target, bool pushed,
                  const std::function<bool(const std::string&)>& shows);
// The item's target: its action's "path" when it is text, else its "url" when it is, else "".
std::string targetOf(const BarItem& item);
// The "file" message of a bar item.
JSONValue viewMessage(const std::string& id, const BarItem& item, bool pushed, PhoneContext& context);
// The "file" message of a waiting to-do.
JSONValue fileMessage(const std::string& todoId, PhoneContext& context);
// Tells the core script the item was viewed on the phone; called once its "file" message (one
// without an "error") went out.
void viewed(const BarItem& item, PhoneContext& context);
// The sentence for a file of `bytes` too big to send.
std::string tooBigText(std::size_t bytes);
// A "file" message whose contents cannot go the phone's way, answered in its place: the same id
// (and "pushed"), the file's size in an "error".
JSONValue tooBig(const JSONValue& file);

}  // namespace PhoneViews
}  // namespace tarvish
