#pragma once
// The chat's picture: the bubbles the application lays over a terminal, drawn from a real
// Claude Code transcript into a PNG (--render-bubbles <transcript> <png> [items] [group]). With
// "group", two sample guest answers follow the user's last prompt, so the group look shows on
// real text. Prints "wrote <png>" and succeeds only when the file was written. Main thread.
#include <string>
#include <vector>

#include "chat/BubblesPicture.hpp"
#include "platform/ModeCall.hpp"

namespace tarvish::ChatPictures {

constexpr double pictureWidth = 900;
constexpr double pictureCover = 2000;

ModeResult renderBubbles(const ModeCall& call);
// Draws these items as the picture shows them into `path`; whether it was written.
bool draw(const std::vector<ChatItem>& items, bool group, const std::string& path);

}  // namespace tarvish::ChatPictures
