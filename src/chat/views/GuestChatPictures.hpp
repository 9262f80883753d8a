#pragma once
// The guest chat pictures of --render-hover: the chat drawn over a terminal with guests
// answering ("bubble"), raising a hand ("room", "trio"), joining ("welcome"), writing
// ("writing") and offering to leave ("headout"). The process draws pictures only (the mode run
// has said so before these are made). Main thread.
#include <string>
#include <vector>

#include "transcript/ChatItem.hpp"

namespace Gtk {
class Widget;
}

namespace tarvish::GuestChatPictures {

constexpr double width = 760;
constexpr double cover = 2000;

// The picture names, in the order above.
const std::vector<std::string>& names();
bool draws(const std::string& name);
// The chat a picture shows, merged as the chat view gets it.
std::vector<ChatItem> items(const std::string& name);
// The view of a picture; null when the display is missing.
Gtk::Widget* view(const std::string& name);
// Draws the picture into `path` at its width and the height it needs; whether it was written.
bool render(const std::string& name, const std::string& path);

}  // namespace tarvish::GuestChatPictures
